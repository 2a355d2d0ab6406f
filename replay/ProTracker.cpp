/*
 * Turns a MOD's written periods, finetunes and waveform positions into the numbers a channel plays
 * with. Note periods give the table periods that the arpeggio searches. One waveform function
 * serves both vibrato and tremolo.
 */
#include "replay/ProTracker.h"

#include <algorithm>

#include "mixer/Pitch.h"
#include "replay/TickEffects.h"

namespace xmloop::engine {

namespace {

// ProTracker's vibrato sine, |255 sin| over half a cycle, for |p| = 0..32
// (32: the zero where the second half begins).
constexpr uint8_t kProTrackerSine[33] = {0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212,
                                         224, 235, 244, 250, 253, 255, 253, 250, 244, 235, 224,
                                         212, 197, 180, 161, 141, 120, 97,  74,  49,  24,  0};

}  // namespace

int32_t ClampProTrackerPeriod(int32_t period) {
  return std::clamp(period, kProTrackerLowestPeriod, kProTrackerHighestPeriod);
}

int32_t ProTrackerNotePeriod(uint16_t written, int32_t note, int32_t finetune) {
  const int32_t period = kAmigaPeriodScale * written;
  if (finetune == 0) return period;
  // Adding only the table's difference lets a written period that is off the table keep its
  // distance from it.
  return period + NotePeriod(note, finetune) - NotePeriod(note, 0);
}

int32_t ProTrackerTablePeriod(int32_t k, int32_t finetune) {
  return ProTrackerNotePeriod(kProTrackerPeriods[k], kProTrackerFirstNote + k, finetune);
}

int32_t ProTrackerArpeggioDelta(int32_t period, int32_t n, int32_t finetune) {
  // Periods fall as k rises; one below the whole table stops at the last note.
  int32_t k = 0;
  while (k < kProTrackerNotes - 1 && ProTrackerTablePeriod(k, finetune) > period) ++k;
  const int32_t target = std::min(k + n, kProTrackerNotes - 1);
  // Measured from the period itself, so between two table notes even n = 0 gives a nonzero delta.
  return ProTrackerTablePeriod(target, finetune) - period;
}

int32_t ProTrackerWaveformValue(uint8_t waveform, int32_t position) {
  switch (waveform & 3) {
    case 0:  // sine
      return kProTrackerSine[position < 0 ? -position : position];
    case 1:  // ramp
      // Position 31 gives 248, -32 gives 255 and -1 gives 7: magnitudes only, the caller applies
      // the sign.
      return position >= 0 ? 8 * position : 255 - 8 * (position + 32);
    default:  // square (3 too: ProTracker has no fourth waveform)
      return 255;
  }
}

void ApplyProTrackerVibrato(Channel& channel) {
  const int32_t p = channel.vibratoPosition;
  // ProTracker shifts by 7 in its units; the model's periods are 4 times
  // theirs.
  const int32_t d = ((channel.vibratoDepth * ProTrackerWaveformValue(channel.waveControl & 3, p)) >> 7) *
                    kAmigaPeriodScale;
  // Depth 15 at 255 gives 3825 >> 7 = 29, then 116; signing afterwards rounds both halves alike.
  channel.periodDelta = p >= 0 ? d : -d;
  channel.updateFlags |= PitchChanged;
}

void ApplyProTrackerTremolo(Channel& channel) {
  // Bits 4 and 5 select the waveform; bit 6, tested by RestartWaveforms, is masked off.
  ApplyTremoloWave(channel, ProTrackerWaveformValue((channel.waveControl >> 4) & 3, channel.tremoloPosition));
}

}  // namespace xmloop::engine
