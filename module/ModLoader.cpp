// Reads a ProTracker-family MOD into the same Module an XM becomes: each of
// the 31 samples is an instrument of one sample, without envelopes, and
// each note keeps the Amiga period the file writes beside the nearest note.
#include "module/ModLoader.h"

#include <cstdlib>

#include "module/ModPeriods.h"
#include "module/ModSignature.h"
#include "module/Reading.h"

namespace xmloop::engine {
namespace {

using namespace loading;

constexpr uint8_t kModSamples = 31;
constexpr int32_t kModRows = 64;
constexpr int32_t kModOrders = 128;
constexpr int64_t kSampleHeadersOffset = 20;
constexpr int64_t kSampleHeaderBytes = 30;
constexpr int64_t kSongLengthOffset = 950;
constexpr int32_t kCellBytes = 4;
constexpr int32_t kPairedChannels = 4;  // FLT8: the channels of each stored half
constexpr uint8_t kMaxModVolume = 64;
constexpr uint32_t kNoLoopWords = 1;  // a loop of one word is ProTracker's "no loop"
constexpr int16_t kModBpm = 125;
constexpr int16_t kModSpeed = 6;

// The period of each of the model's 96 notes in ProTracker's units: the
// table, its octaves below doubled, those above halved (rounded).
struct NotePeriods {
  int32_t period[kNoteCount]{};
  constexpr NotePeriods() {
    for (int32_t i = 0; i < kProTrackerNotes; ++i) period[kProTrackerFirstNote + i] = kProTrackerPeriods[i];
    for (int32_t i = kProTrackerFirstNote - 1; i >= 0; --i) period[i] = 2 * period[i + 12];
    for (int32_t i = kProTrackerLastNote + 1; i < kNoteCount; ++i) period[i] = (period[i - 12] + 1) / 2;
  }
};

// The note (1 to 96) whose period lies nearest to a period of the file; of
// two as near, the lower. Only what the song shows and what the finetune
// steps from: the note plays at the period the file writes.
uint8_t NearestNote(uint32_t period) {
  static constexpr NotePeriods table{};
  int32_t best = 0;
  int64_t bestDistance = -1;
  for (int32_t i = 0; i < kNoteCount; ++i) {
    const int64_t distance = std::llabs(int64_t{table.period[i]} - period);
    if (bestDistance < 0 || distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  return static_cast<uint8_t>(best + 1);
}

uint16_t Big16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]); }

// A sample header as the file gives it, lengths in bytes.
struct ModSampleHeader {
  std::array<char, kNameBytes + 1> name;
  uint32_t length;
  int8_t finetune;  // -8..7, eighths of a semitone
  uint8_t volume;
  uint32_t loopStart;
  uint32_t loopLength;
};

ModSampleHeader ReadModSampleHeader(ModuleReader& in) {
  ModSampleHeader header{};
  in.Name(header.name);
  uint8_t bytes[8];
  in.Read(bytes, sizeof bytes);
  header.length = uint32_t{Big16(bytes)} * 2;
  // A signed nibble.
  header.finetune = static_cast<int8_t>((bytes[2] & 0x0F) >= 8 ? (bytes[2] & 0x0F) - 16 : bytes[2] & 0x0F);
  header.volume = bytes[3] > kMaxModVolume ? kMaxModVolume : bytes[3];
  header.loopStart = uint32_t{Big16(bytes + 4)} * 2;
  const uint32_t loopWords = Big16(bytes + 6);
  header.loopLength = loopWords > kNoLoopWords ? loopWords * 2 : 0;
  return header;
}

// The sample record of a header, its loop kept within the frames the file
// will give (frames).
void SetSample(Sample& sample, const ModSampleHeader& header, uint32_t frames) {
  sample.name = header.name;
  sample.length = frames;
  sample.volume = header.volume;
  sample.finetune = static_cast<int8_t>(header.finetune * 16);
  sample.panning = 128;  // unused: a MOD's channels pan, not its samples
  sample.bits = 8;
  sample.storedBits = 8;
  sample.loopKind = kLoopNone;
  if (header.loopLength != 0 && header.loopStart < frames) {
    sample.loopKind = kLoopForward;
    sample.loopStart = header.loopStart;
    sample.loopLength = std::min(header.loopLength, frames - header.loopStart);
  }
  if (sample.loopKind == kLoopNone) {
    sample.loopStart = 0;
    sample.loopLength = frames;
  }
}

bool LoadSampleFrames(ModuleReader& in, Sample& sample, uint32_t byteLength, LoadError* error) {
  if (sample.length == 0) {
    in.Skip(byteLength);
    return true;
  }
  sample.data = AllocateSampleData(sample.length);
  if (sample.data == nullptr) return OutOfMemory(error);
  // The bytes go into the upper half of the block, so that widening them in
  // place from the front never overwrites a byte not yet read.
  uint8_t* stored = reinterpret_cast<uint8_t*>(sample.data) + sample.length;
  in.Read(stored, sample.length);
  in.Skip(int64_t{byteLength} - sample.length);
  for (uint32_t i = 0; i < sample.length; ++i) sample.data[i] = static_cast<int16_t>(stored[i] << 8);
  sample.bits = 16;
  WriteLoopContinuation(sample);
  // Without the memory for the copy the sample plays the same from its own
  // frames, only crossing its loop's end more often.
  UnrollShortLoop(sample);
  return true;
}

// A cell of the file: the sample number's high nibble and the period's 12
// bits, the period's low byte, the sample number's low nibble and the
// effect, the parameter.
void StoreCell(const uint8_t* bytes, NoteCell& cell, uint16_t& period) {
  period = static_cast<uint16_t>((bytes[0] & 0x0F) << 8 | bytes[1]);
  cell.note = period == 0 ? uint8_t{0} : NearestNote(period);
  // A damaged file can name samples 32 to 255: none, as an XM's beyond 128.
  const uint8_t sample = static_cast<uint8_t>((bytes[0] & 0xF0) | bytes[2] >> 4);
  cell.instrument = sample <= kModSamples ? sample : uint8_t{0};
  cell.volume = 0;
  cell.effect = bytes[2] & 0x0F;
  cell.param = bytes[3];
}

bool AllocatePattern(Pattern& pattern, int32_t channels) {
  const size_t cells = static_cast<size_t>(kModRows) * static_cast<size_t>(channels);
  pattern.rowCount = kModRows;
  pattern.cells = static_cast<NoteCell*>(AllocateZeroed(cells * sizeof(NoteCell)));
  pattern.periods = static_cast<uint16_t*>(AllocateZeroed(cells * sizeof(uint16_t)));
  return pattern.cells != nullptr && pattern.periods != nullptr;
}

// The stored patterns, one after another, 64 rows of channels x 4 bytes;
// an FLT8 stores each of its patterns as two of four channels, the left
// half first. A pattern the file cuts keeps zeros (empty cells) for what
// is missing.
bool LoadModPatterns(ModuleReader& in, Module& module, int32_t stored, bool paired, CutRecorder& cuts,
                     LoadError* error) {
  const int32_t channels = module.channelCount;
  const int32_t storedChannels = paired ? kPairedChannels : channels;
  module.storedPatternCount = paired ? (stored + 1) / 2 : stored;
  module.patternCount = module.storedPatternCount;
  module.patterns = static_cast<Pattern*>(AllocateZeroed(static_cast<size_t>(module.patternCount) * sizeof(Pattern)));
  if (module.patterns == nullptr) return OutOfMemory(error);
  for (int32_t p = 0; p < module.patternCount; ++p) {
    if (!AllocatePattern(module.patterns[p], channels)) return OutOfMemory(error);
  }
  uint8_t row[kMaxChannels * kCellBytes];
  for (int32_t s = 0; s < stored; ++s) {
    in.BeginPart();
    Pattern& pattern = module.patterns[paired ? s / 2 : s];
    const int32_t firstChannel = paired ? (s % 2) * kPairedChannels : 0;
    for (int32_t r = 0; r < kModRows; ++r) {
      in.Read(row, storedChannels * kCellBytes);
      for (int32_t c = 0; c < storedChannels; ++c) {
        const size_t at = static_cast<size_t>(r) * static_cast<size_t>(channels) + static_cast<size_t>(firstChannel + c);
        StoreCell(row + c * kCellBytes, pattern.cells[at], pattern.periods[at]);
      }
    }
    cuts.Pattern(in, paired ? s / 2 : s);
  }
  return true;
}

// Whether every effect 8 of the song sets a panning of 0 to 80 hex (or A4,
// surround): the PC trackers' way, which MODs of more than four channels
// often follow. At least one 8xx must be there.
bool HasNarrowPanning(const Module& module) {
  constexpr uint8_t kNarrowRight = 0x80;
  constexpr uint8_t kSurround = 0xA4;
  bool any = false;
  for (int32_t p = 0; p < module.patternCount; ++p) {
    const Pattern& pattern = module.patterns[p];
    for (int32_t i = 0; i < pattern.rowCount * module.channelCount; ++i) {
      const NoteCell& cell = pattern.cells[i];
      if (cell.effect != 8) continue;
      if (cell.param > kNarrowRight && cell.param != kSurround) return false;
      any = true;
    }
  }
  return any;
}

}  // namespace

bool LoadModModule(Module& module, const SourceReader& reader, LoadError* error) {
  ModuleReader in(reader);
  in.MeasureSize();
  uint8_t signatureBytes[kModSignatureBytes];
  in.SeekTo(kModSignatureOffset);
  in.Read(signatureBytes, sizeof signatureBytes);
  const ModSignature signature = ReadModSignature(signatureBytes);
  if (signature.channels == 0 || in.Size() < kModHeaderBytes) {
    return Refuse(error, LoadFailure::NotXm,
                  "not an XM or MOD module (it does not begin with \"Exte\" and has no MOD signature at byte 1080)");
  }
  if (signature.channels > kMaxChannels) {
    return Refuse(error, LoadFailure::TooManyChannels, "the song has %d channels; at most %d are supported",
                  static_cast<int>(signature.channels), kMaxChannels);
  }
  CutRecorder cuts(module);
  module.format = ModuleFormat::Mod;
  std::memcpy(module.signature.data(), signatureBytes, kModSignatureBytes);
  module.signature[kModSignatureBytes] = '\0';
  module.headerComplete = true;
  module.channelCount = static_cast<int16_t>(signature.channels);
  module.flags = 0;  // Amiga periods
  module.defaultSpeed = kModSpeed;
  module.defaultBpm = kModBpm;

  in.SeekTo(0);
  in.Name(module.title);
  in.SeekTo(kSampleHeadersOffset);
  std::array<ModSampleHeader, kModSamples> headers{};
  for (ModSampleHeader& header : headers) header = ReadModSampleHeader(in);

  in.SeekTo(kSongLengthOffset);
  const uint8_t songLength = in.U8();
  const uint8_t restart = in.U8();
  in.Read(module.orderTable.data(), kModOrders);
  // A song of no orders plays its first; the table has 128 entries.
  module.songLength = static_cast<int16_t>(std::clamp<int32_t>(songLength, 1, kModOrders));
  // The restart byte names the order the song goes on at after its last;
  // trackers that do not use it write 127 (or the song length) there.
  module.restartPosition = restart < module.songLength ? static_cast<int16_t>(restart) : int16_t{0};
  // Every pattern the 128 orders name is stored, played or not. FLT8 names
  // its patterns by their first half, an even number.
  int32_t highest = 0;
  for (int32_t o = 0; o < kModOrders; ++o) {
    if (signature.pairedPatterns) module.orderTable[o] = static_cast<uint8_t>(module.orderTable[o] / 2);
    highest = std::max<int32_t>(highest, module.orderTable[o]);
  }
  const int32_t stored = signature.pairedPatterns ? 2 * (highest + 1) : highest + 1;

  in.SeekTo(kModHeaderBytes);
  if (!LoadModPatterns(in, module, stored, signature.pairedPatterns, cuts, error)) return false;

  module.narrowPanning = HasNarrowPanning(module);

  module.instrumentCount = kModSamples;
  module.instruments = static_cast<Instrument*>(AllocateZeroed(kModSamples * sizeof(Instrument)));
  if (module.instruments == nullptr) return OutOfMemory(error);
  for (int32_t i = 0; i < kModSamples; ++i) {
    Instrument& instrument = module.instruments[i];
    instrument.name = headers[i].name;
    instrument.samples.fill(&emptySample);
    Sample* sample = static_cast<Sample*>(AllocateZeroed(sizeof(Sample)));
    if (sample == nullptr) return OutOfMemory(error);
    instrument.samples[0] = sample;
    instrument.sampleCount = 1;
    // noteToSample stays all 0: every note plays the one sample.
  }
  for (int32_t i = 0; i < kModSamples; ++i) {
    in.BeginPart();
    const uint32_t bytesLeft = static_cast<uint32_t>(std::max<int64_t>(in.BytesLeft(), 0));
    const uint32_t frames = std::min(headers[i].length, bytesLeft);
    Sample& sample = *module.instruments[i].samples[0];
    SetSample(sample, headers[i], frames);
    if (!LoadSampleFrames(in, sample, headers[i].length, error)) return false;
    cuts.SampleData(in, i);
  }
  module.missingBytes = in.MissingBytes();
  module.missingAtLeast = false;
  return true;
}

}  // namespace xmloop::engine
