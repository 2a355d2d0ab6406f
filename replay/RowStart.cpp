// The first tick of a row: the cell's note, instrument and volume column,
// key-off, the first-tick envelope step and the first-tick part of the
// cell's effect, then the auto-vibrato and the voice update.
#include "replay/RowStart.h"

#include <algorithm>

#include "mixer/Pitch.h"
#include "replay/Engine.h"
#include "replay/Envelopes.h"
#include "replay/Patterns.h"
#include "replay/ProTracker.h"
#include "replay/SineTables.h"
#include "replay/Slides.h"
#include "replay/VoiceUpdate.h"

namespace xmloop {

namespace {

constexpr uint8_t kToneMoves = PitchChanged | VolumeChanged | PanningChanged | Trigger;

// What a row's first-tick effects share across the channels of the row.
struct RowContext {
  Engine& engine;
  Module& module;
  bool jumped;  // a position jump (B) was met earlier in this row
  bool proTracker;  // a MOD: the ProTracker behaviours
};

// What StartRow knows about one channel while it processes it.
struct CellContext {
  const NoteCell& cell;
  const Instrument& instrument;
  Sample& sample;
  int32_t volumeBefore;  // the channel as it was before the row touched it
  int32_t periodBefore;
  int32_t panningBefore;
};

void RememberIfNotZero(uint8_t& memory, uint8_t value) {
  if (value != 0) memory = value;
}

// ProTracker's slides have no memory: a zero parameter slides by 0.
void Remember(uint8_t& memory, uint8_t value, bool proTracker) {
  if (proTracker || value != 0) memory = value;
}

// E5 in a MOD: a signed nibble, eighths of a semitone, as in its sample
// headers.
void SetProTrackerFinetune(Sample& sample, uint8_t y) {
  if (&sample != &emptySample) sample.finetune = static_cast<int8_t>((y >= 8 ? y - 16 : y) * 16);
}

bool IsExtended(const NoteCell& cell, uint8_t x) { return cell.effect == 14 && HighNibble(cell.param) == x; }

}  // namespace

void MoveSongFirstTick(Module& module, Channel& channel, const NoteCell& cell, bool& jumped) {
  SongPosition& position = module.position;
  const uint8_t param = cell.param;
  const uint8_t x = HighNibble(param);
  const uint8_t y = LowNibble(param);
  switch (cell.effect) {
    case 11:  // B: position jump
      position.nextRow = 0;
      position.nextOrder = param < module.songLength ? param : 0;
      jumped = true;
      break;
    case 13: {  // D: pattern break to row 10x + y
      // kept: a target above 63 starts the next pattern at row 0, even one
      // longer than 64 rows, as songs written for the format expect.
      const int32_t target = 10 * x + y;
      position.nextRow = target > 63 ? 0 : target;
      if (!jumped) position.nextOrder = position.order + 1;
      if (position.nextOrder >= module.songLength) position.nextOrder = 0;
      break;
    }
    case 14:
      if (x == 6) {  // E6: pattern loop
        if (y == 0) {
          channel.loopRow = position.row;
        } else {
          channel.loopCount = channel.loopCount == 0 ? y : channel.loopCount - 1;
          if (channel.loopCount != 0) position.nextRow = channel.loopRow;
        }
      } else if (x == 14) {  // EE: pattern delay
        position.patternDelay = position.speed * y;
      }
      break;
    case 15:  // F: speed below 32, tempo from 32
      // A MOD's F00 stops ProTracker; xmloop, which loops, lets it pass.
      if (param == 0 && IsProTracker(module)) break;
      if (param < 32)
        position.speed = param;
      else
        SetTempo(module, param);
      break;
    default:  // every other effect leaves the song's course alone
      break;
  }
}

namespace {

void ExtendedFirstTick(RowContext& row, Channel& channel, CellContext& cell) {
  const uint8_t y = LowNibble(cell.cell.param);
  switch (HighNibble(cell.cell.param)) {
    case 1:  // E1: fine portamento up, no lower limit (a MOD's: to 113)
      Remember(channel.finePortaUp, y, row.proTracker);
      channel.period = SlideUnlimited(channel.period, -4 * channel.finePortaUp);
      if (row.proTracker) channel.period = ClampProTrackerPeriod(channel.period);
      break;
    case 2:  // E2: fine portamento down, no upper limit (a MOD's: to 856)
      Remember(channel.finePortaDown, y, row.proTracker);
      channel.period = SlideUnlimited(channel.period, 4 * channel.finePortaDown);
      if (row.proTracker) channel.period = ClampProTrackerPeriod(channel.period);
      break;
    case 4:  // E4: vibrato control
      channel.waveControl = static_cast<uint8_t>((channel.waveControl & 0xF0) | y);
      break;
    case 5:  // E5: set finetune of the sample, for the rest of the playback
      // emptySample is shared by every engine in the process and nothing
      // audible depends on its finetune: it is left alone.
      if (row.proTracker) {
        SetProTrackerFinetune(cell.sample, y);
      } else if (&cell.sample != &emptySample) {
        cell.sample.finetune = static_cast<int8_t>(y);
      }
      break;
    case 6:  // E6: pattern loop
    case 14:  // EE: pattern delay
      MoveSongFirstTick(row.module, channel, cell.cell, row.jumped);
      break;
    case 7:  // E7: tremolo control
      channel.waveControl = static_cast<uint8_t>((channel.waveControl & 0x0F) | (y << 4));
      break;
    case 8:  // E8: set panning
      channel.panning = 16 * y;
      channel.updateFlags |= PanningChanged;
      break;
    case 9:  // E9: retrigger; a MOD's also on the first tick of a row without a note
      if (row.proTracker && y != 0 && !IsPlayableNote(cell.cell.note)) channel.updateFlags |= Trigger;
      break;
    case 10:  // EA: fine volume slide up
      Remember(channel.fineVolumeSlide, y, row.proTracker);
      SlideVolumeUp(channel, channel.fineVolumeSlide);
      break;
    case 11:  // EB: fine volume slide down
      Remember(channel.fineVolumeSlide, y, row.proTracker);
      SlideVolumeDown(channel, channel.fineVolumeSlide);
      break;
    case 12:  // EC: note cut; a MOD's EC0 cuts at once
      if (row.proTracker && y == 0) {
        channel.volume = 0;
        channel.updateFlags |= VolumeChanged;
      }
      break;
    case 13:  // ED: note delay; the note starts on a later tick (a MOD's ED0: now)
      if (row.proTracker && y == 0) break;
      channel.volume = cell.volumeBefore;
      channel.period = cell.periodBefore;
      channel.panning = cell.panningBefore;
      channel.updateFlags &= static_cast<uint8_t>(~kToneMoves);
      break;
    default:  // E0, E3, EF: nothing on the first tick
      break;
  }
}

void EffectFirstTick(RowContext& row, Channel& channel, CellContext& cell) {
  Module& module = row.module;
  SongPosition& position = module.position;
  const uint8_t param = cell.cell.param;
  const uint8_t x = HighNibble(param);
  const uint8_t y = LowNibble(param);
  switch (cell.cell.effect) {
    case 0:  // 0: arpeggio, later ticks only
      break;
    case 1:  // 1: portamento up
      Remember(channel.portaUpSpeed, param, row.proTracker);
      break;
    case 2:  // 2: portamento down
      Remember(channel.portaDownSpeed, param, row.proTracker);
      break;
    case 3:  // 3: tone portamento
      RememberIfNotZero(channel.portaSpeed, param);
      channel.portaTarget = channel.notePeriod;
      channel.updateFlags &= static_cast<uint8_t>(~(Trigger | PitchChanged));
      break;
    case 4:  // 4: vibrato
      RememberIfNotZero(channel.vibratoSpeed, x);
      RememberIfNotZero(channel.vibratoDepth, y);
      // ProTracker's first tick plays the period without the vibrato.
      if (!row.proTracker) ApplyVibrato(channel);
      break;
    case 5:  // 5: tone portamento and volume slide (portaSpeed unchanged)
      channel.portaTarget = channel.notePeriod;
      Remember(channel.volumeSlide, param, row.proTracker);
      channel.updateFlags &= static_cast<uint8_t>(~(Trigger | PitchChanged));
      break;
    case 6:  // 6: vibrato and volume slide
      Remember(channel.volumeSlide, param, row.proTracker);
      if (!row.proTracker) ApplyVibrato(channel);
      break;
    case 7:  // 7: tremolo
      RememberIfNotZero(channel.tremoloSpeed, x);
      RememberIfNotZero(channel.tremoloDepth, y);
      break;
    case 8:  // 8: set panning
      // A MOD that keeps its 8xx within 0..80 (A4: surround, heard as the
      // centre) pans from 0 to 80 hex, as the PC trackers that wrote such
      // files did.
      channel.panning = module.narrowPanning ? (param > 0x80 ? 0x80 : param * 255 / 0x80) : param;
      channel.updateFlags |= PanningChanged;
      break;
    case 9: {  // 9: sample offset
      if (param != 0) channel.sampleOffset = param;
      const uint32_t offset = static_cast<uint32_t>(channel.sampleOffset) * 256;
      const uint32_t end = cell.sample.loopStart + cell.sample.loopLength;
      if (row.proTracker && offset >= end) {
        // ProTracker starts the note all the same: a looped sample in its
        // loop, any other silent.
        if (cell.sample.loopKind == kLoopNone) {
          channel.updateFlags |= TriggerSilent;
        } else {
          channel.voice->startOffset = cell.sample.loopStart;
        }
      } else if (offset >= end) {
        channel.updateFlags &= static_cast<uint8_t>(~Trigger);
        channel.updateFlags |= OffsetPastEnd;
      } else {
        // The next trigger of the channel takes it up.
        channel.voice->startOffset = offset;
      }
      break;
    }
    case 10:  // A: volume slide
      Remember(channel.volumeSlide, param, row.proTracker);
      break;
    case 11:  // B: position jump
    case 13:  // D: pattern break
    case 15:  // F: speed or tempo
      MoveSongFirstTick(module, channel, cell.cell, row.jumped);
      break;
    case 12:  // C: set volume, up to 255 (a MOD's up to 64)
      channel.volume = row.proTracker ? std::min<int32_t>(param, 64) : param;
      channel.updateFlags |= VolumeChanged;
      break;
    case 14:  // E: extended
      ExtendedFirstTick(row, channel, cell);
      break;
    case 16:  // G: set global volume
      position.globalVolume = std::min<int32_t>(param, 64);
      channel.updateFlags |= VolumeChanged;
      break;
    case 17:  // H: global volume slide
      RememberIfNotZero(position.globalVolumeSlide, param);
      break;
    case 20:  // K: key off; StartChannelRow has already set keyReleased
      break;
    case 21:  // L: set envelope position
      SetEnvelopePosition(channel, cell.instrument, param);
      break;
    case 25:  // P: panning slide
      if (param != 0) {
        channel.panningSlide = param;
        channel.updateFlags |= PanningChanged;
      }
      break;
    case 27:  // R: multi retrigger; both nibbles, even a zero one
      if (param != 0) {
        channel.retrigVolume = x;
        channel.retrigInterval = y;
      }
      break;
    case 29:  // T: tremor
      if (param != 0) {
        channel.tremorOn = static_cast<uint8_t>(x + 1);
        channel.tremorOff = static_cast<uint8_t>(y + 1);
      }
      ApplyTremor(channel);
      break;
    case 33:  // X: extra fine portamento, no limit
      if (x == 1) {
        RememberIfNotZero(channel.extraFineUpSpeed, y);
        channel.period = SlideUnlimited(channel.period, -channel.extraFineUpSpeed);
      } else if (x == 2) {
        RememberIfNotZero(channel.extraFineDownSpeed, y);
        channel.period = SlideUnlimited(channel.period, channel.extraFineDownSpeed);
      }
      break;
    default:  // I, J, M, N, O, Q, S, U to Z and above: nothing
      break;
  }
}

void StartChannelRow(RowContext& row, Channel& channel, const NoteCell& cell, uint16_t writtenPeriod) {
  Module& module = row.module;
  const bool tonePortamento = cell.effect == 3 || cell.effect == 5;  // not the volume column's
  const bool playableNote = IsPlayableNote(cell.note);

  if (cell.instrument != 0 && !tonePortamento) channel.instrumentIndex = static_cast<uint8_t>(cell.instrument - 1);
  if (playableNote && !tonePortamento) channel.noteIndex = static_cast<uint8_t>(cell.note - 1);

  const Instrument& instrument = LookUpInstrument(module, channel.instrumentIndex);
  Sample& sample = LookUpSample(module, channel.instrumentIndex, channel.noteIndex);
  CellContext context{cell, instrument, sample, channel.volume, channel.period, channel.panning};
  // ProTracker takes a finetune given beside a note for that note.
  if (row.proTracker && playableNote && IsExtended(cell, 5)) SetProTrackerFinetune(sample, LowNibble(cell.param));

  // A tremolo has just ended. kept: the offset of its last tick stays in
  // the volume; songs rely on it. (ProTracker's tremolo never touches the
  // volume itself.)
  if (!row.proTracker && channel.lastEffect == 7 && cell.effect != 7) channel.volume += channel.volumeDelta;
  channel.lastEffect = cell.effect;
  channel.volumeDelta = 0;
  channel.updateFlags = 0;

  if (playableNote) {
    channel.realNote = static_cast<uint8_t>(cell.note - 1 + sample.relativeNote);
    channel.notePeriod = row.proTracker ? ProTrackerNotePeriod(writtenPeriod, channel.realNote, sample.finetune)
                                        : PeriodOfNote(module, channel.realNote, sample.finetune);
    if (!tonePortamento) channel.period = channel.notePeriod;
    channel.updateFlags = Trigger;
  }
  channel.periodDelta = 0;
  channel.updateFlags |= PitchChanged | VolumeChanged;

  // Also with tone portamento, and also without a note.
  if (cell.instrument != 0) {
    if (row.proTracker)
      ResetProTrackerSample(channel, sample);
    else
      ResetInstrumentState(channel, sample);
  }
  if (row.proTracker && playableNote && !tonePortamento && !IsExtended(cell, 13)) RestartWaveforms(channel);
  if (cell.volume != 0) ApplyVolumeColumn(channel, cell.volume);
  if (cell.note == kKeyOffNote || cell.effect == 20) channel.keyReleased = 1;

  UpdateEnvelopes(channel, instrument, true);
  EffectFirstTick(row, channel, context);
  ApplyAutoVibrato(channel, instrument);
  UpdateVoice(channel, sample, module, row.engine.voices, row.engine.outputRate);
}

}  // namespace

int32_t PeriodOfNote(const Module& module, int32_t note, int32_t finetune) {
  return IsLinear(module) ? LinearNotePeriod(note, finetune) : NotePeriod(note, finetune);
}

namespace {

// The effects a measurement runs: those that move the song's course.
bool MovesTheSong(uint8_t effect) {
  switch (effect) {
    case 11:  // B: position jump
    case 13:  // D: pattern break
    case 14:  // E: E6 pattern loop, EE pattern delay
    case 15:  // F: speed or tempo
      return true;
    default:
      return false;
  }
}

}  // namespace

int32_t StartRowCourse(Engine& engine) {
  Module& module = *engine.module;
  module.position.nextOrder = -1;
  module.position.nextRow = -1;
  bool jumped = false;
  int32_t acted = 0;
  const NoteCell* cells = CurrentRowCells(module);
  const int32_t channels = ProcessedChannels(module);
  for (int32_t c = 0; c < channels; ++c) {
    // Most cells hold no such effect: a measurement runs over rows by the
    // million, so they are passed over here.
    if (MovesTheSong(cells[c].effect)) {
      MoveSongFirstTick(module, engine.channels[c], cells[c], jumped);
      ++acted;
    }
  }
  return acted;
}

void StartRow(Engine& engine) {
  Module& module = *engine.module;
  module.position.nextOrder = -1;
  module.position.nextRow = -1;
  RowContext row{engine, module, false, IsProTracker(module)};

  const NoteCell* cells = CurrentRowCells(module);
  const uint16_t* periods = CurrentRowPeriods(module);
  const int32_t channels = ProcessedChannels(module);
  for (int32_t c = 0; c < channels; ++c) {
    StartChannelRow(row, engine.channels[c], cells[c], periods != nullptr ? periods[c] : uint16_t{0});
  }
}

void ResetInstrumentState(Channel& channel, const Sample& sample) {
  channel.volume = sample.volume;
  channel.panning = static_cast<int32_t>(sample.panning);

  // The levels stay: the first step from point 0 sets them.
  EnvelopeState& volumeState = channel.volumeEnvelopeState;
  volumeState.output = 64;
  volumeState.nextPoint = volumeState.tickPos = volumeState.slope = 0;
  volumeState.finished = 0;
  EnvelopeState& panningState = channel.panningEnvelopeState;
  panningState.output = 32;
  panningState.nextPoint = panningState.tickPos = panningState.slope = 0;
  panningState.finished = 0;

  channel.keyReleased = 0;
  channel.fadeoutVolume = 65536;
  channel.autoVibratoSweep = 0;
  channel.autoVibratoPosition = 0;

  // A wave control of 4 or more keeps the position across notes.
  if (LowNibble(channel.waveControl) < 4) channel.vibratoPosition = 0;
  if (HighNibble(channel.waveControl) < 4) channel.tremoloPosition = 0;

  channel.updateFlags |= VolumeChanged | PanningChanged;
  channel.tremorCount = 0;
}

void ResetProTrackerSample(Channel& channel, const Sample& sample) {
  channel.volume = sample.volume;
  channel.volumeEnvelopeState.output = 64;
  channel.panningEnvelopeState.output = 32;
  channel.keyReleased = 0;
  channel.fadeoutVolume = 65536;
  channel.updateFlags |= VolumeChanged | PanningChanged;
}

void RestartWaveforms(Channel& channel) {
  if ((channel.waveControl & 0x04) == 0) channel.vibratoPosition = 0;
  if ((channel.waveControl & 0x40) == 0) channel.tremoloPosition = 0;
}

void ApplyVolumeColumn(Channel& channel, uint8_t volume) {
  const int32_t l = LowNibble(volume);
  switch (HighNibble(volume)) {
    case 0x1: case 0x2: case 0x3: case 0x4:  // 0x10-0x4F: set volume 0 to 63
      channel.volume = volume - 16;
      channel.updateFlags |= VolumeChanged;
      break;
    case 0x5:  // 0x50: set volume 64; 0x51-0x5F: nothing
      if (volume == 0x50) {
        channel.volume = 64;
        channel.updateFlags |= VolumeChanged;
      }
      break;
    case 0x6:  // 0x60-0x6F: volume slide down, on every tick of the row
    case 0x7:  // 0x70-0x7F: volume slide up, on every tick of the row
    case 0xD:  // 0xD0-0xDF: panning slide left, on every tick of the row
    case 0xE:  // 0xE0-0xEF: panning slide right, on every tick of the row
      VolumeColumnSlide(channel, volume);
      break;
    case 0x8:  // 0x80-0x8F: fine volume slide down, first tick only
      SlideVolumeDown(channel, l);
      break;
    case 0x9:  // 0x90-0x9F: fine volume slide up, first tick only
      SlideVolumeUp(channel, l);
      break;
    case 0xA:  // 0xA0-0xAF: vibrato speed, also when 0
      channel.vibratoSpeed = static_cast<uint8_t>(l);
      break;
    case 0xB:  // 0xB0-0xBF: vibrato depth, also when 0; the vibrato acts on later ticks
      channel.vibratoDepth = static_cast<uint8_t>(l);
      break;
    case 0xC:  // 0xC0-0xCF: set panning
      channel.panning = 16 * l;
      channel.updateFlags |= PanningChanged;
      break;
    case 0xF:  // 0xF0-0xFF: tone portamento; with a note, period is already notePeriod
      if (l != 0) channel.portaSpeed = static_cast<uint8_t>(16 * l);
      channel.updateFlags &= static_cast<uint8_t>(~Trigger);
      channel.portaTarget = channel.notePeriod;
      break;
    default:  // 0x01-0x0F: nothing
      break;
  }
}

void VolumeColumnSlide(Channel& channel, uint8_t volume) {
  const int32_t l = LowNibble(volume);
  switch (HighNibble(volume)) {
    case 0x6:  // 0x60-0x6F: volume slide down
      SlideVolumeDown(channel, l);
      break;
    case 0x7:  // 0x70-0x7F: volume slide up
      SlideVolumeUp(channel, l);
      break;
    case 0xD:  // 0xD0-0xDF: panning slide left, no lower limit
      channel.panning = SlideUnlimited(channel.panning, -l);
      channel.updateFlags |= PanningChanged;
      break;
    case 0xE:  // 0xE0-0xEF: panning slide right, no upper limit
      channel.panning = SlideUnlimited(channel.panning, l);
      channel.updateFlags |= PanningChanged;
      break;
    default:  // not a slide
      break;
  }
}

int32_t WaveformValue(uint8_t waveform, int32_t position) {
  switch (waveform & 3) {
    case 0:  // sine: the committed magnitudes, the same on every platform
      return kVibratoSine[position < 0 ? -position : position];
    case 1:  // ramp
      return position >= 0 ? 8 * position : 255 - 8 * (position + 32);
    default:  // square
      return 255;
  }
}

void ApplyVibrato(Channel& channel) {
  const int32_t p = channel.vibratoPosition;
  const int32_t w = WaveformValue(channel.waveControl & 3, p);
  const int32_t d = ((channel.vibratoDepth * w) >> 5) & ~3;
  channel.periodDelta = p >= 0 ? -d : d;
  channel.updateFlags |= PitchChanged;
}

void ApplyTremor(Channel& channel) {
  if (channel.tremorCount >= channel.tremorOn) channel.volumeDelta = -channel.volume;
  ++channel.tremorCount;
  if (channel.tremorCount >= channel.tremorOn + channel.tremorOff) channel.tremorCount = 0;
  channel.updateFlags |= VolumeChanged;
}

}  // namespace xmloop
