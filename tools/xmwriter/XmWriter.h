// A small writer of XM modules from a readable description in code, for the
// tests and for the project's own tools (the song generator). It writes what
// a tracker writes: little-endian fields, packed pattern cells, delta-encoded
// sample data. Damaged files are made by changing its output; the layout it
// reports says where each part landed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace xmwriter {

struct Cell {
  uint8_t note = 0;  // 1..96, 97 key off
  uint8_t instrument = 0;
  uint8_t volume = 0;
  uint8_t effect = 0;
  uint8_t param = 0;
};

struct PatternDesc {
  int rows = 64;
  std::vector<Cell> cells;  // rows x channels, row-major; resized by the writer
  // Cell of a row and channel; grows the cell array for the song's channels.
  Cell& At(int row, int channel, int channels);
};

enum class Loop : uint8_t { None = 0, Forward = 1, PingPong = 2 };

struct SampleDesc {
  std::string name;
  uint8_t bits = 16;          // 8: values -128..127 stored as bytes; 16: words
  std::vector<int16_t> data;  // frames (not deltas)
  uint32_t loopStart = 0;     // frames
  uint32_t loopLength = 0;    // frames
  Loop loop = Loop::None;
  uint8_t volume = 64;
  int8_t finetune = 0;
  uint8_t panning = 128;
  int8_t relativeNote = 0;
};

struct EnvelopeDesc {
  std::vector<std::pair<uint16_t, uint16_t>> points;  // (tick, value)
  uint8_t sustain = 0;
  uint8_t loopStart = 0;
  uint8_t loopEnd = 0;
  uint8_t flags = 0;  // bit 0 on, bit 1 sustain, bit 2 loop
};

struct InstrumentDesc {
  std::string name;
  std::vector<SampleDesc> samples;
  std::array<uint8_t, 96> noteToSample{};  // sample slot per note
  EnvelopeDesc volumeEnvelope;
  EnvelopeDesc panningEnvelope;
  uint8_t vibratoType = 0;
  uint8_t vibratoSweep = 0;
  uint8_t vibratoDepth = 0;
  uint8_t vibratoRate = 0;
  uint16_t fadeout = 0;     // the file's value (the player doubles it)
  uint32_t headerSize = 0;  // 0: the usual 263 bytes
};

struct SongDesc {
  std::string name;
  std::string tracker = "xmloop xmwriter";
  uint16_t channels = 4;
  std::vector<uint8_t> orders{0};
  uint16_t restart = 0;
  bool linear = true;
  uint16_t speed = 6;
  uint16_t bpm = 125;
  std::vector<PatternDesc> patterns;
  std::vector<InstrumentDesc> instruments;
  uint32_t headerSize = 276;  // counted from offset 60
};

// Byte offsets of the parts of a written file, for tests that damage it.
struct Layout {
  std::vector<size_t> patterns;     // start of each pattern header
  std::vector<size_t> instruments;  // start of each instrument header
  std::vector<std::vector<size_t>> sampleHeaders;  // per instrument, per sample
  std::vector<std::vector<size_t>> sampleData;     // per instrument, per sample
};

std::vector<uint8_t> WriteXm(const SongDesc& song, Layout* layout = nullptr);

// Little-endian patching helpers for damaged variants.
void Put16(std::vector<uint8_t>& file, size_t offset, uint16_t value);
void Put32(std::vector<uint8_t>& file, size_t offset, uint32_t value);

// Offsets of the header fields.
constexpr size_t kHeaderSizeOffset = 60;
constexpr size_t kSongLengthOffset = 64;
constexpr size_t kRestartOffset = 66;
constexpr size_t kChannelsOffset = 68;
constexpr size_t kPatternCountOffset = 70;
constexpr size_t kInstrumentCountOffset = 72;
constexpr size_t kFlagsOffset = 74;
constexpr size_t kSpeedOffset = 76;
constexpr size_t kBpmOffset = 78;
constexpr size_t kOrderTableOffset = 80;

// Offsets within a pattern header, from its start (Layout::patterns).
constexpr size_t kPatternRowsOffset = 5;
constexpr size_t kPatternPackedSizeOffset = 7;
constexpr size_t kPatternCellsOffset = 9;  // the packed cells follow the header

// Offsets within an instrument header, from its start (Layout::instruments).
constexpr size_t kInstrumentHeaderSizeOffset = 0;
constexpr size_t kInstrumentSampleCountOffset = 27;
constexpr size_t kInstrumentNoteMapOffset = 33;         // 96 sample slots, one a note
constexpr size_t kInstrumentVolumePointsOffset = 129;   // 12 points of (tick, value), 16 bits each
constexpr size_t kInstrumentVolumePointCountOffset = 225;
constexpr size_t kInstrumentVolumeSustainOffset = 227;
constexpr size_t kInstrumentVolumeLoopEndOffset = 229;
constexpr size_t kInstrumentVibratoTypeOffset = 235;

// Offsets within a sample header, from its start (Layout::sampleHeaders).
constexpr size_t kSampleLengthOffset = 0;
constexpr size_t kSampleLoopStartOffset = 4;
constexpr size_t kSampleLoopLengthOffset = 8;

}  // namespace xmwriter
