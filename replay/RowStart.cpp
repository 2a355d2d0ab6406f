// The first tick of a row: the cell's note, instrument and volume column,
// key-off, the first-tick envelope step and the first-tick part of the
// cell's effect, then the auto-vibrato and the voice update.
#include "replay/RowStart.h"

#include <algorithm>

#include "mixer/Pitch.h"
#include "replay/Engine.h"
#include "replay/Envelopes.h"
#include "replay/Patterns.h"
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
    case 1:  // E1: fine portamento up, no lower limit
      RememberIfNotZero(channel.finePortaUp, y);
      channel.period = SlideUnlimited(channel.period, -4 * channel.finePortaUp);
      break;
    case 2:  // E2: fine portamento down, no upper limit
      RememberIfNotZero(channel.finePortaDown, y);
      channel.period = SlideUnlimited(channel.period, 4 * channel.finePortaDown);
      break;
    case 4:  // E4: vibrato control
      channel.waveControl = static_cast<uint8_t>((channel.waveControl & 0xF0) | y);
      break;
    case 5:  // E5: set finetune of the sample, for the rest of the playback
      // emptySample is shared by every engine in the process and nothing
      // audible depends on its finetune: it is left alone.
      if (&cell.sample != &emptySample) cell.sample.finetune = static_cast<int8_t>(y);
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
    case 10:  // EA: fine volume slide up
      RememberIfNotZero(channel.fineVolumeSlide, y);
      SlideVolumeUp(channel, channel.fineVolumeSlide);
      break;
    case 11:  // EB: fine volume slide down
      RememberIfNotZero(channel.fineVolumeSlide, y);
      SlideVolumeDown(channel, channel.fineVolumeSlide);
      break;
    case 13:  // ED: note delay; the note starts on a later tick
      channel.volume = cell.volumeBefore;
      channel.period = cell.periodBefore;
      channel.panning = cell.panningBefore;
      channel.updateFlags &= static_cast<uint8_t>(~kToneMoves);
      break;
    default:  // E0, E3, E9 (retrigger), EC (note cut), EF: nothing on the first tick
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
      RememberIfNotZero(channel.portaUpSpeed, param);
      break;
    case 2:  // 2: portamento down
      RememberIfNotZero(channel.portaDownSpeed, param);
      break;
    case 3:  // 3: tone portamento
      RememberIfNotZero(channel.portaSpeed, param);
      channel.portaTarget = channel.notePeriod;
      channel.updateFlags &= static_cast<uint8_t>(~(Trigger | PitchChanged));
      break;
    case 4:  // 4: vibrato
      RememberIfNotZero(channel.vibratoSpeed, x);
      RememberIfNotZero(channel.vibratoDepth, y);
      ApplyVibrato(channel);
      break;
    case 5:  // 5: tone portamento and volume slide (portaSpeed unchanged)
      channel.portaTarget = channel.notePeriod;
      RememberIfNotZero(channel.volumeSlide, param);
      channel.updateFlags &= static_cast<uint8_t>(~(Trigger | PitchChanged));
      break;
    case 6:  // 6: vibrato and volume slide
      RememberIfNotZero(channel.volumeSlide, param);
      ApplyVibrato(channel);
      break;
    case 7:  // 7: tremolo
      RememberIfNotZero(channel.tremoloSpeed, x);
      RememberIfNotZero(channel.tremoloDepth, y);
      break;
    case 8:  // 8: set panning
      channel.panning = param;
      channel.updateFlags |= PanningChanged;
      break;
    case 9: {  // 9: sample offset
      if (param != 0) channel.sampleOffset = param;
      const uint32_t offset = static_cast<uint32_t>(channel.sampleOffset) * 256;
      if (offset >= cell.sample.loopStart + cell.sample.loopLength) {
        channel.updateFlags &= static_cast<uint8_t>(~Trigger);
        channel.updateFlags |= OffsetPastEnd;
      } else {
        // The next trigger of the channel takes it up.
        channel.voice->startOffset = offset;
      }
      break;
    }
    case 10:  // A: volume slide
      RememberIfNotZero(channel.volumeSlide, param);
      break;
    case 11:  // B: position jump
    case 13:  // D: pattern break
    case 15:  // F: speed or tempo
      MoveSongFirstTick(module, channel, cell.cell, row.jumped);
      break;
    case 12:  // C: set volume, up to 255
      channel.volume = param;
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

void StartChannelRow(RowContext& row, Channel& channel, const NoteCell& cell) {
  Module& module = row.module;
  const bool tonePortamento = cell.effect == 3 || cell.effect == 5;  // not the volume column's
  const bool playableNote = IsPlayableNote(cell.note);

  if (cell.instrument != 0 && !tonePortamento) channel.instrumentIndex = static_cast<uint8_t>(cell.instrument - 1);
  if (playableNote && !tonePortamento) channel.noteIndex = static_cast<uint8_t>(cell.note - 1);

  const Instrument& instrument = LookUpInstrument(module, channel.instrumentIndex);
  Sample& sample = LookUpSample(module, channel.instrumentIndex, channel.noteIndex);
  CellContext context{cell, instrument, sample, channel.volume, channel.period, channel.panning};

  // A tremolo has just ended. kept: the offset of its last tick stays in
  // the volume; songs rely on it.
  if (channel.lastEffect == 7 && cell.effect != 7) channel.volume += channel.volumeDelta;
  channel.lastEffect = cell.effect;
  channel.volumeDelta = 0;
  channel.updateFlags = 0;

  if (playableNote) {
    channel.realNote = static_cast<uint8_t>(cell.note - 1 + sample.relativeNote);
    channel.notePeriod = PeriodOfNote(module, channel.realNote, sample.finetune);
    if (!tonePortamento) channel.period = channel.notePeriod;
    channel.updateFlags = Trigger;
  }
  channel.periodDelta = 0;
  channel.updateFlags |= PitchChanged | VolumeChanged;

  // Also with tone portamento, and also without a note.
  if (cell.instrument != 0) ResetInstrumentState(channel, sample);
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
  RowContext row{engine, module, false};

  const NoteCell* cells = CurrentRowCells(module);
  const int32_t channels = ProcessedChannels(module);
  for (int32_t c = 0; c < channels; ++c) StartChannelRow(row, engine.channels[c], cells[c]);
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
