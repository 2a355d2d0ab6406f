#include "module/Loader.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

#include "module/Reading.h"
#if !defined(XMLOOP_NO_MOD)
#include "module/ModLoader.h"
#endif

namespace xmloop::engine {
namespace {

using namespace loading;

// Offset of the header size field, from which the header size counts.
constexpr int64_t kHeaderSizeField = 60;
// The song-wide fields that follow it, up to the order table.
constexpr int64_t kHeaderFieldsEnd = kHeaderSizeField + 20;
// Where the header keeps the song's title and the tracker's name.
constexpr int64_t kTitleOffset = 17;
constexpr int64_t kTrackerOffset = 38;

// Limits of what the player can address.
constexpr uint32_t kMaxPatterns = 256;  // order entries are bytes
constexpr uint32_t kMaxRows = kMaxPatternRows;
constexpr int32_t kMissingPatternRows = 64;
constexpr uint32_t kMaxSampleFrames = 1u << 24;  // the mixer counts distances below 2^24 frames
constexpr int16_t kStandardBpm = 125;

// The least an instrument header can be: its size field, name, type and
// sample count. An instrument whose size field lies beyond the end of the
// file is counted as at least this.
constexpr int64_t kSmallestInstrumentHeader = 29;
constexpr int64_t kInstrumentSizeField = 4;

// Parts of an instrument and a sample header that the player does not use.
constexpr int32_t kInstrumentType = 1;
constexpr int32_t kSampleReserved = 1;

// File values of a cell.
constexpr uint8_t kMaxInstrumentNumber = kMaxInstruments;

// Type byte of a sample header.
constexpr uint8_t kTypeForwardLoop = 0x01;
constexpr uint8_t kTypePingPongLoop = 0x02;
constexpr uint8_t kType16Bit = 0x10;

constexpr uint8_t kMaxEnvelopeValue = 64;

// The header fields as the file gives them.
struct FileHeader {
  uint32_t headerSize;
  uint16_t songLength;
  uint16_t restartPosition;
  uint16_t channelCount;
  uint16_t patternCount;
  uint16_t instrumentCount;
  uint16_t flags;
  uint16_t defaultSpeed;
  uint16_t defaultBpm;
};

FileHeader ReadHeaderFields(ModuleReader& in, Module& module) {
  FileHeader header{};
  header.headerSize = in.Size32();
  header.songLength = in.U16();
  header.restartPosition = in.U16();
  header.channelCount = in.Size16();
  header.patternCount = in.Size16();
  header.instrumentCount = in.Size16();
  header.flags = in.U16();
  header.defaultSpeed = in.U16();
  header.defaultBpm = in.U16();
  in.Read(module.orderTable.data(), kOrderTableSize);
  return header;
}

// The song-wide values the player relies on. The order table has 256
// entries and at least the first is always played; the restart position must
// name a played entry. A tempo of 0, or one too large for the model's 16-bit
// signed field, would make no tick length: such a song starts at 125 BPM. The
// speed is kept as the file gives it: a speed of 0 or below plays every tick
// as a row start, which is safe.
void SetSongFields(Module& module, const FileHeader& header) {
  uint16_t songLength = header.songLength;
  if (songLength == 0) songLength = 1;
  if (songLength > kOrderTableSize) songLength = kOrderTableSize;
  module.songLength = static_cast<int16_t>(songLength);
  module.restartPosition =
      header.restartPosition < songLength ? static_cast<int16_t>(header.restartPosition) : int16_t{0};
  module.channelCount = static_cast<int16_t>(header.channelCount);
  module.flags = header.flags;
  module.defaultSpeed = static_cast<int16_t>(header.defaultSpeed);
  module.defaultBpm = static_cast<int16_t>(header.defaultBpm);
  if (module.defaultBpm <= 0) module.defaultBpm = kStandardBpm;
}

// A cell as the player stores it: key-off as 255, notes the format does not
// have (98 to 254) as no note, instrument numbers beyond 128 as none.
NoteCell StoredCell(NoteCell cell) {
  if (cell.note == kFileKeyOffNote) {
    cell.note = kKeyOffNote;
  } else if (cell.note > kFileKeyOffNote && cell.note != kKeyOffNote) {
    cell.note = 0;
  }
  if (cell.instrument > kMaxInstrumentNumber) cell.instrument = 0;
  return cell;
}

// Decodes cells from exactly the packed bytes of one pattern; a cell cut off
// by the end of the bytes has zeros for its missing fields, and the cells
// after it stay empty.
void UnpackCells(const uint8_t* packed, size_t end, NoteCell* cells, size_t cellCount) {
  size_t at = 0;
  auto next = [&]() -> uint8_t { return at < end ? packed[at++] : uint8_t{0}; };
  for (size_t i = 0; i < cellCount && at < end; ++i) {
    NoteCell cell{};
    const uint8_t first = next();
    if (first & 0x80) {
      if (first & 0x01) cell.note = next();
      if (first & 0x02) cell.instrument = next();
      if (first & 0x04) cell.volume = next();
      if (first & 0x08) cell.effect = next();
      if (first & 0x10) cell.param = next();
    } else {
      cell.note = first;
      cell.instrument = next();
      cell.volume = next();
      cell.effect = next();
      cell.param = next();
    }
    cells[i] = StoredCell(cell);
  }
}

// Room for one pattern's packed bytes (their count is 16 bits), one block
// for the whole load.
struct PackedBytes {
  uint8_t* const bytes = static_cast<uint8_t*>(AllocateZeroed(0xFFFF));
  PackedBytes() = default;
  PackedBytes(const PackedBytes&) = delete;
  PackedBytes& operator=(const PackedBytes&) = delete;
  ~PackedBytes() { FreeBlock(bytes); }
};

bool AllocatePatternCells(Pattern& pattern, int32_t rowCount, int32_t channelCount) {
  pattern.rowCount = rowCount;
  pattern.cells = static_cast<NoteCell*>(
      AllocateZeroed(static_cast<size_t>(rowCount) * static_cast<size_t>(channelCount) * sizeof(NoteCell)));
  return pattern.cells != nullptr;
}

bool LoadPatterns(ModuleReader& in, Module& module, uint32_t filePatternCount, CutRecorder& cuts, LoadError* error) {
  int32_t used = 0;
  for (int32_t i = 0; i < module.songLength; ++i) {
    if (module.orderTable[i] + 1 > used) used = module.orderTable[i] + 1;
  }
  const uint32_t stored = filePatternCount < kMaxPatterns ? filePatternCount : kMaxPatterns;
  module.storedPatternCount = static_cast<int32_t>(stored);
  module.patternCount = used > static_cast<int32_t>(stored) ? used : static_cast<int32_t>(stored);
  module.patterns = static_cast<Pattern*>(AllocateZeroed(static_cast<size_t>(module.patternCount) * sizeof(Pattern)));
  if (module.patterns == nullptr) return OutOfMemory(error);

  const PackedBytes packed;
  if (packed.bytes == nullptr) return OutOfMemory(error);
  for (uint32_t p = 0; p < filePatternCount; ++p) {
    in.BeginPart();
    in.U32();  // pattern header length: the header is always these 9 bytes
    in.U8();   // packing type
    uint32_t rows = in.Size16();
    const uint16_t packedSize = in.Size16();
    if (p >= stored) {
      // No order entry can name this pattern: pass over it.
      in.Skip(packedSize);
      continue;
    }
    if (rows == 0) rows = kMissingPatternRows;
    if (rows > kMaxRows) rows = kMaxRows;
    Pattern& pattern = module.patterns[p];
    if (!AllocatePatternCells(pattern, static_cast<int32_t>(rows), module.channelCount)) return OutOfMemory(error);
    if (packedSize != 0) {
      in.Read(packed.bytes, packedSize);
      UnpackCells(packed.bytes, packedSize, pattern.cells,
                  static_cast<size_t>(rows) * static_cast<size_t>(module.channelCount));
    }
    cuts.Pattern(in, static_cast<int32_t>(p));
  }
  for (int32_t p = static_cast<int32_t>(stored); p < module.patternCount; ++p) {
    if (!AllocatePatternCells(module.patterns[p], kMissingPatternRows, module.channelCount)) return OutOfMemory(error);
  }
  return true;
}

void ReadEnvelope(ModuleReader& in, std::array<EnvelopePoint, kMaxEnvelopePoints>& points) {
  uint8_t bytes[kMaxEnvelopePoints * 4];
  in.Read(bytes, sizeof bytes);
  for (int i = 0; i < kMaxEnvelopePoints; ++i) {
    points[i].tick = Little16(bytes + 4 * i);
    points[i].value = Little16(bytes + 4 * i + 2);
  }
}

// Leaves an envelope that StepEnvelope can run for ever: at most 12 points,
// values within 0..64 (so 16.16 levels cannot overflow), a first point at
// tick 0 and ticks that rise from point to point (so every point is reached
// by counting up from the start, and effect L never lands before the first
// point), and sustain and loop points that exist (a sustain or loop naming a
// missing point is switched off). An envelope left with fewer than two
// points is off.
void RepairEnvelope(std::array<EnvelopePoint, kMaxEnvelopePoints>& points, uint8_t& count, uint8_t& flags,
                    uint8_t& sustain, uint8_t& loopStart, uint8_t& loopEnd) {
  if (count > kMaxEnvelopePoints) count = kMaxEnvelopePoints;
  if (count > 0) points[0].tick = 0;
  for (int i = 0; i < count; ++i) {
    if (points[i].value > kMaxEnvelopeValue) points[i].value = kMaxEnvelopeValue;
    if (i == 0 || points[i].tick > points[i - 1].tick) continue;
    if (points[i - 1].tick == std::numeric_limits<uint16_t>::max()) {
      count = static_cast<uint8_t>(i);  // no later tick exists: the envelope ends here
      break;
    }
    points[i].tick = static_cast<uint16_t>(points[i - 1].tick + 1);
  }
  if (count < 2) flags = 0;
  if (sustain >= count) {
    sustain = 0;
    flags &= static_cast<uint8_t>(~kEnvelopeSustain);
  }
  if (loopStart >= count || loopEnd >= count) {
    if (loopStart >= count) loopStart = 0;
    if (loopEnd >= count) loopEnd = 0;
    flags &= static_cast<uint8_t>(~kEnvelopeLoop);
  }
}

// Reads the part of an instrument header that follows the sample count.
void ReadInstrumentBody(ModuleReader& in, Instrument& instrument) {
  in.U32();  // sample header size: a sample header is always 40 bytes
  in.Read(instrument.noteToSample.data(), kNoteCount);
  ReadEnvelope(in, instrument.volumeEnvelope);
  ReadEnvelope(in, instrument.panningEnvelope);
  uint8_t fields[16];
  in.Read(fields, sizeof fields);
  instrument.volumePointCount = fields[0];
  instrument.panningPointCount = fields[1];
  instrument.volumeSustainPoint = fields[2];
  instrument.volumeLoopStart = fields[3];
  instrument.volumeLoopEnd = fields[4];
  instrument.panningSustainPoint = fields[5];
  instrument.panningLoopStart = fields[6];
  instrument.panningLoopEnd = fields[7];
  instrument.volumeFlags = fields[8];
  instrument.panningFlags = fields[9];
  instrument.vibratoType = fields[10];
  instrument.vibratoSweep = fields[11];
  instrument.vibratoDepth = fields[12];
  instrument.vibratoRate = fields[13];
  instrument.fadeout = static_cast<uint16_t>(Little16(fields + 14) * 2);

  if (instrument.volumePointCount < 2) instrument.volumeFlags = 0;
  if (instrument.panningPointCount < 2) instrument.panningFlags = 0;
  RepairEnvelope(instrument.volumeEnvelope, instrument.volumePointCount, instrument.volumeFlags,
                 instrument.volumeSustainPoint, instrument.volumeLoopStart, instrument.volumeLoopEnd);
  RepairEnvelope(instrument.panningEnvelope, instrument.panningPointCount, instrument.panningFlags,
                 instrument.panningSustainPoint, instrument.panningLoopStart, instrument.panningLoopEnd);
  if (instrument.vibratoType > 3) instrument.vibratoType = 0;  // not a waveform of the format: sine
}

// A sample header, with lengths and loop in frames. Returns the data's size
// in bytes as the header gives it.
uint32_t ReadSampleHeader(ModuleReader& in, Sample& sample) {
  const uint32_t byteLength = in.Size32();
  sample.length = byteLength;
  sample.loopStart = in.U32();
  sample.loopLength = in.U32();
  sample.volume = in.U8();
  sample.finetune = static_cast<int8_t>(in.U8());
  const uint8_t type = in.U8();
  sample.loopKind = kLoopNone;
  sample.bits = 8;
  if (type & kTypeForwardLoop) sample.loopKind = kLoopForward;
  if (type & kTypePingPongLoop) sample.loopKind = kLoopPingPong;
  if (type & kType16Bit) sample.bits = 16;
  sample.storedBits = sample.bits;
  if (sample.loopKind == kLoopNone) {
    sample.loopStart = 0;
    sample.loopLength = sample.length;
  }
  if (sample.bits == 16) {
    sample.length /= 2;
    sample.loopStart /= 2;
    sample.loopLength /= 2;
  }
  if (sample.loopLength == 0) {
    sample.loopStart = 0;
    sample.loopLength = sample.length;
    sample.loopKind = kLoopNone;
  }
  sample.panning = in.U8();
  sample.relativeNote = static_cast<int8_t>(in.U8());
  in.Skip(kSampleReserved);
  in.Name(sample.name);
  return byteLength;
}

// A loop must end within the sample so that the frames continuing it land
// within the slack: one that ends beyond the last frame is shortened to end there, and
// one that starts beyond it is dropped.
void RepairLoop(Sample& sample) {
  if (sample.loopKind != kLoopNone) {
    if (sample.loopStart >= sample.length) {
      sample.loopKind = kLoopNone;
    } else if (uint64_t{sample.loopStart} + sample.loopLength > sample.length) {
      sample.loopLength = sample.length - sample.loopStart;
    }
  }
  if (sample.loopKind == kLoopNone) {
    sample.loopStart = 0;
    sample.loopLength = sample.length;
  }
}

// Reads a sample's data as 16-bit frames, delta-decoded, with the zeroed
// lead and slack and the frames that continue its loop. Only the frames the file holds are loaded (at most
// 2^24); the declared bytes beyond them are passed over, so the next sample
// starts where the header says.
bool LoadSampleData(ModuleReader& in, Sample& sample, uint32_t byteLength, LoadError* error) {
  const uint32_t bytesPerFrame = sample.bits == 16 ? 2 : 1;
  uint64_t frames = sample.length;
  const uint64_t framesInFile = static_cast<uint64_t>(in.BytesLeft()) / bytesPerFrame;
  if (frames > framesInFile) frames = framesInFile;
  if (frames > kMaxSampleFrames) frames = kMaxSampleFrames;
  sample.length = static_cast<uint32_t>(frames);
  RepairLoop(sample);
  if (frames == 0) {
    in.Skip(byteLength);
    return true;
  }

  const size_t bytes = static_cast<size_t>(frames) * bytesPerFrame;
  sample.data = AllocateSampleData(static_cast<uint32_t>(frames));
  if (sample.data == nullptr) return OutOfMemory(error);
  uint8_t* raw = reinterpret_cast<uint8_t*>(sample.data);
  // 8-bit bytes go into the upper half of the block, so that widening them
  // in place from the front never overwrites a byte not yet read.
  uint8_t* stored = bytesPerFrame == 1 ? raw + frames : raw;
  in.Read(stored, static_cast<int64_t>(bytes));
  in.Skip(int64_t{byteLength} - static_cast<int64_t>(bytes));

  uint16_t previous = 0;
  for (size_t i = 0; i < frames; ++i) {
    const uint16_t delta = bytesPerFrame == 1 ? static_cast<uint16_t>(stored[i] << 8) : Little16(stored + 2 * i);
    previous = static_cast<uint16_t>(previous + delta);
    sample.data[i] = static_cast<int16_t>(previous);
  }
  sample.bits = 16;

  WriteLoopContinuation(sample);
  // Without the memory for the copy the sample plays the same from its own
  // frames, only crossing its loop's end more often.
  UnrollShortLoop(sample);
  return true;
}

// Where an instrument's header ends. Its size as the file gives it; when the
// size field lies beyond the end of the file, the size is not known and the
// header is taken to be at least its smallest (what is read there is zeros
// either way).
int64_t InstrumentHeaderEnd(const ModuleReader& in, int64_t start, uint32_t headerSize) {
  if (start + kInstrumentSizeField <= in.Size()) return start + headerSize;
  return start + std::max<int64_t>(headerSize, kSmallestInstrumentHeader);
}

bool LoadInstrument(ModuleReader& in, Instrument& instrument, int number, CutRecorder& cuts, LoadError* error) {
  const int32_t index = number - 1;
  in.BeginPart();
  const int64_t start = in.Offset();
  const uint32_t headerSize = in.Size32();
  const int64_t headerEnd = InstrumentHeaderEnd(in, start, headerSize);
  in.Name(instrument.name);
  in.Skip(kInstrumentType);
  const uint16_t sampleCount = in.Size16();
  if (sampleCount > kMaxSamplesPerInstrument) {
    return Refuse(error, LoadFailure::TooManySamples, "instrument %d declares %u samples; at most %d are supported", number,
                  static_cast<unsigned>(sampleCount), kMaxSamplesPerInstrument);
  }
  instrument.samples.fill(&emptySample);
  if (sampleCount == 0) {
    in.SeekTo(headerEnd);
    cuts.InstrumentHeaders(in, index);
    return true;
  }
  ReadInstrumentBody(in, instrument);
  in.SeekTo(headerEnd);

  std::array<uint32_t, kMaxSamplesPerInstrument> byteLengths{};
  for (uint32_t slot = 0; slot < sampleCount; ++slot) {
    Sample* sample = static_cast<Sample*>(AllocateZeroed(sizeof(Sample)));
    if (sample == nullptr) return OutOfMemory(error);
    instrument.samples[slot] = sample;
    instrument.sampleCount = slot + 1;  // owned from here on, for FreeModule
    byteLengths[slot] = ReadSampleHeader(in, *sample);
  }
  cuts.InstrumentHeaders(in, index);
  in.BeginPart();
  for (uint32_t slot = 0; slot < sampleCount; ++slot) {
    if (!LoadSampleData(in, *instrument.samples[slot], byteLengths[slot], error)) return false;
  }
  cuts.SampleData(in, index);
  return true;
}

}  // namespace

bool LoadModule(Module& module, const SourceReader& reader, LoadError* error) {
  ModuleReader in(reader);
  char id[4];
  in.Read(id, sizeof id);
  if (std::memcmp(id, "Exte", sizeof id) != 0) {
    // Content decides: what is not an XM may be a MOD, whatever its name.
#if !defined(XMLOOP_NO_MOD)
    return LoadModModule(module, reader, error);
#else
    return Refuse(error, LoadFailure::NotXm, "not an XM module (it does not begin with \"Exte\")");
#endif
  }
  in.MeasureSize();
  CutRecorder cuts(module);

  in.SeekTo(kTitleOffset);
  in.Name(module.title);
  in.SeekTo(kTrackerOffset);
  in.Name(module.tracker);
  in.SeekTo(kHeaderSizeField);
  const FileHeader header = ReadHeaderFields(in, module);
  module.headerComplete = in.Size() >= kHeaderFieldsEnd && in.Size() >= kHeaderSizeField + int64_t{header.headerSize};
  if (header.channelCount > kMaxChannels) {
    return Refuse(error, LoadFailure::TooManyChannels, "the song has %u channels; at most %d are supported",
                  static_cast<unsigned>(header.channelCount), kMaxChannels);
  }
  SetSongFields(module, header);
  in.SeekTo(kHeaderSizeField + header.headerSize);
  if (!module.headerComplete) cuts.HeaderCut();

  if (!LoadPatterns(in, module, header.patternCount, cuts, error)) return false;

  const uint32_t instrumentCount =
      header.instrumentCount < kMaxInstruments ? header.instrumentCount : uint32_t{kMaxInstruments};
  module.instrumentCount = static_cast<int16_t>(instrumentCount);
  module.instruments = static_cast<Instrument*>(AllocateZeroed(instrumentCount * sizeof(Instrument)));
  if (module.instruments == nullptr) return OutOfMemory(error);
  for (uint32_t i = 0; i < instrumentCount; ++i) {
    if (!LoadInstrument(in, module.instruments[i], static_cast<int>(i) + 1, cuts, error)) return false;
  }
  module.missingBytes = in.MissingBytes();
  module.missingAtLeast = in.SizesBeyondEnd();
  return true;
}

}  // namespace xmloop::engine
