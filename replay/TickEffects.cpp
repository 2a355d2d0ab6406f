// The ticks of a row after the first: the envelopes, the per-tick part of
// the volume column and of the cell's effect, the auto-vibrato and the voice
// update. The cell's note and instrument were taken on the first tick.
#include "replay/TickEffects.h"

#include <algorithm>

#include "mixer/Pitch.h"
#include "replay/Engine.h"
#include "replay/Envelopes.h"
#include "replay/Patterns.h"
#include "replay/ProTracker.h"
#include "replay/RowStart.h"
#include "replay/Slides.h"
#include "replay/VoiceUpdate.h"

namespace xmloop::engine {

namespace {

// What UpdateTick knows about one channel while it processes it.
struct TickContext {
  Module& module;
  const NoteCell& cell;
  const Sample& sample;
  int32_t tick;
  bool proTracker;  // a MOD: the ProTracker behaviours
};

void MoveVibratoOn(Channel& channel) {
  int32_t position = channel.vibratoPosition + channel.vibratoSpeed;
  if (position > 31) position -= 64;
  channel.vibratoPosition = static_cast<int8_t>(position);
}

// The volume slide of effect 10 (A), also run by 5 and 6.
void VolumeSlide(Channel& channel) {
  channel.volume = SlideUpElseDown(channel.volume, channel.volumeSlide, 64);
  channel.updateFlags |= VolumeChanged;
}

// The new volume of a multi retrigger by its volume-change code (1 to 15).
int32_t RetriggerVolume(uint8_t code, int32_t volume) {
  switch (code) {
    case 1: return volume - 1;
    case 2: return volume - 2;
    case 3: return volume - 4;
    case 4: return volume - 8;
    case 5: return volume - 16;
    case 6: return 2 * volume / 3;
    case 7: return volume / 2;
    case 9: return volume + 1;
    case 10: return volume + 2;
    case 11: return volume + 4;
    case 12: return volume + 8;
    case 13: return volume + 16;
    case 14: return 3 * volume / 2;
    case 15: return 2 * volume;
    default: return volume;  // 8: unchanged (the limits still apply)
  }
}

void Arpeggio(const TickContext& context, Channel& channel) {
  const uint8_t param = context.cell.param;
  if (param == 0) return;
  const int32_t phase = context.tick % 3;
  if (phase != 0) {
    // Phase 0 leaves periodDelta as it is; the other two replace it, also
    // with a zero nibble.
    const int32_t n = phase == 1 ? HighNibble(param) : LowNibble(param);
    if (context.proTracker) {
      channel.periodDelta = ProTrackerArpeggioDelta(channel.period, n, context.sample.finetune);
    } else if (IsLinear(context.module)) {
      channel.periodDelta = 64 * n;
    } else {
      // kept: realNote + n is not reduced modulo 256, so an arpeggio from
      // the top notes climbs on instead of wrapping round to the lowest.
      const int32_t finetune = context.sample.finetune;
      channel.periodDelta = NotePeriod(channel.realNote + n, finetune) - NotePeriod(channel.realNote, finetune);
    }
  }
  channel.updateFlags |= PitchChanged;
}

void Vibrato(const TickContext& context, Channel& channel) {
  if (context.proTracker)
    ApplyProTrackerVibrato(channel);
  else
    ApplyVibrato(channel);
}

void VolumeColumnLaterTick(Channel& channel, uint8_t volume) {
  const int32_t l = LowNibble(volume);
  switch (HighNibble(volume)) {
    case 0x6:  // 0x60-0x6F: volume slide down
    case 0x7:  // 0x70-0x7F: volume slide up
    case 0xD:  // 0xD0-0xDF: panning slide left
    case 0xE:  // 0xE0-0xEF: panning slide right
      VolumeColumnSlide(channel, volume);
      break;
    case 0xB:  // 0xB0-0xBF: vibrato, with the depth stored on every tick
      channel.vibratoDepth = static_cast<uint8_t>(l);
      ApplyVibrato(channel);
      MoveVibratoOn(channel);
      break;
    case 0xF:  // 0xF0-0xFF: tone portamento
      TonePortamentoStep(channel);
      break;
    default:  // 0x10-0x5F set volume, 0x80-0x9F fine slides, 0xA0-0xAF vibrato speed,
              // 0xC0-0xCF set panning: first tick only; 0x00-0x0F nothing
      break;
  }
}

void ExtendedLaterTick(const TickContext& context, Channel& channel) {
  const uint8_t y = LowNibble(context.cell.param);
  switch (HighNibble(context.cell.param)) {
    case 9:  // E9: retrigger every y ticks
      if (y != 0 && context.tick % y == 0) channel.updateFlags |= Trigger | PitchChanged | VolumeChanged;
      break;
    case 12:  // EC: note cut on tick y
      if (context.tick == y) {
        channel.volume = 0;
        channel.updateFlags |= VolumeChanged;
      }
      break;
    case 13:  // ED: note delay; the note starts on tick y
      if (context.tick == y) {
        // A MOD's delayed note takes the sample's volume only with a sample
        // number, as any other note.
        if (!context.proTracker) {
          ResetInstrumentState(channel, context.sample);
        } else if (context.cell.instrument != 0) {
          ResetProTrackerSample(channel, context.sample);
        }
        channel.period = channel.notePeriod;
        channel.updateFlags |= PitchChanged;
        if (context.cell.volume != 0) ApplyVolumeColumn(channel, context.cell.volume);
        channel.updateFlags |= Trigger;
      } else {
        // The note already sounding goes on untouched; the auto-vibrato
        // sets PitchChanged again.
        channel.updateFlags &= static_cast<uint8_t>(~(PitchChanged | VolumeChanged | PanningChanged | Trigger));
      }
      break;
    default:  // the other sub-commands act on the first tick only
      break;
  }
}

void EffectLaterTick(const TickContext& context, Channel& channel) {
  SongPosition& position = context.module.position;
  switch (context.cell.effect) {
    case 0:  // 0: arpeggio
      Arpeggio(context, channel);
      break;
    case 1:  // 1: portamento up, down to period 56 (a MOD's: to 113)
      channel.period = std::max(SlideUnlimited(channel.period, -4 * channel.portaUpSpeed), 56);
      if (context.proTracker) channel.period = ClampProTrackerPeriod(channel.period);
      channel.updateFlags |= PitchChanged;
      break;
    case 2:  // 2: portamento down, no upper limit (a MOD's: to 856)
      channel.period = SlideUnlimited(channel.period, 4 * channel.portaDownSpeed);
      if (context.proTracker) channel.period = ClampProTrackerPeriod(channel.period);
      channel.updateFlags |= PitchChanged;
      break;
    case 3:  // 3: tone portamento
      TonePortamentoStep(channel);
      break;
    case 4:  // 4: vibrato
      Vibrato(context, channel);
      MoveVibratoOn(channel);
      break;
    case 5:  // 5: tone portamento and volume slide
      TonePortamentoStep(channel);
      VolumeSlide(channel);
      break;
    case 6:  // 6: vibrato and volume slide
      Vibrato(context, channel);
      MoveVibratoOn(channel);
      VolumeSlide(channel);
      break;
    case 7:  // 7: tremolo
      if (context.proTracker)
        ApplyProTrackerTremolo(channel);
      else
        ApplyTremolo(channel);
      break;
    case 10:  // A: volume slide
      VolumeSlide(channel);
      break;
    case 14:  // E: extended
      ExtendedLaterTick(context, channel);
      break;
    case 17:  // H: global volume slide; voices take it at their next volume update
      position.globalVolume = SlideUpElseDown(position.globalVolume, position.globalVolumeSlide, 64);
      break;
    case 25:  // P: panning slide, within 0 to 255
      channel.panning = SlideUpElseDown(channel.panning, channel.panningSlide, 255);
      channel.updateFlags |= PanningChanged;
      break;
    case 27:  // R: multi retrigger
      if (channel.retrigInterval != 0 && context.tick % channel.retrigInterval == 0) {
        if (channel.retrigVolume != 0) {
          channel.volume = std::max(std::min(RetriggerVolume(channel.retrigVolume, channel.volume), 64), 0);
          channel.updateFlags |= VolumeChanged;
        }
        channel.updateFlags |= Trigger;
      }
      break;
    case 29:  // T: tremor
      ApplyTremor(channel);
      break;
    default:  // 8, 9, B, C, D, F, G, I to O (K and L: first tick), Q, S, U to Z: nothing
      break;
  }
}

void UpdateChannelTick(Engine& engine, Channel& channel, const NoteCell& cell) {
  Module& module = *engine.module;
  const Instrument& instrument = LookUpInstrument(module, channel.instrumentIndex);
  const Sample& sample = LookUpSample(module, channel.instrumentIndex, channel.noteIndex);
  channel.volumeDelta = 0;
  channel.periodDelta = 0;
  channel.updateFlags = 0;

  UpdateEnvelopes(channel, instrument, false);
  const TickContext context{module, cell, sample, module.position.tick, IsProTracker(module)};
  VolumeColumnLaterTick(channel, cell.volume);
  EffectLaterTick(context, channel);
  ApplyAutoVibrato(channel, instrument);
  UpdateVoice(channel, sample, module, engine.voices, engine.outputRate);
}

}  // namespace

void UpdateTick(Engine& engine) {
  const NoteCell* cells = CurrentRowCells(*engine.module);
  const int32_t channels = ProcessedChannels(*engine.module);
  for (int32_t c = 0; c < channels; ++c) UpdateChannelTick(engine, engine.channels[c], cells[c]);
}

void TonePortamentoStep(Channel& channel) {
  const int32_t speed = 4 * channel.portaSpeed;
  if (channel.period < channel.portaTarget)
    channel.period = std::min(SlideUnlimited(channel.period, speed), channel.portaTarget);
  else if (channel.period > channel.portaTarget)
    channel.period = std::max(SlideUnlimited(channel.period, -speed), channel.portaTarget);
  channel.updateFlags |= PitchChanged;
}

void ApplyTremolo(Channel& channel) {
  const int32_t p = channel.tremoloPosition;
  // The tremolo's waveforms: 0 sine, 1 ramp, 2 square, 3 sine.
  uint8_t waveform = (channel.waveControl >> 4) & 3;
  if (waveform == 3) waveform = 0;
  ApplyTremoloWave(channel, WaveformValue(waveform, p));
}

void ApplyTremoloWave(Channel& channel, int32_t wave) {
  const int32_t p = channel.tremoloPosition;
  int32_t d = (channel.tremoloDepth * wave) >> 6;
  if (p >= 0) {
    if (channel.volume + d > 64) d = 64 - channel.volume;
    channel.volumeDelta = d;
  } else {
    if (channel.volume - d < 0) d = channel.volume;
    channel.volumeDelta = -d;
  }
  int32_t position = channel.tremoloPosition + channel.tremoloSpeed;
  if (position > 31) position -= 64;
  channel.tremoloPosition = static_cast<int8_t>(position);
  channel.updateFlags |= VolumeChanged;
}

}  // namespace xmloop::engine
