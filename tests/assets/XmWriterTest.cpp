// The XM writer, which the song generator and the loader tests rely on.
#include <gtest/gtest.h>

#include "tools/xmwriter/XmWriter.h"

namespace xmloop::engine {
namespace {

// The packed bytes of a one-row, one-channel pattern holding `cell`.
std::vector<uint8_t> PackedCell(const xmwriter::Cell& cell) {
  xmwriter::SongDesc song;
  song.channels = 1;
  xmwriter::PatternDesc pattern;
  pattern.rows = 1;
  pattern.At(0, 0, 1) = cell;
  song.patterns.push_back(pattern);
  xmwriter::Layout layout;
  const std::vector<uint8_t> file = xmwriter::WriteXm(song, &layout);
  return std::vector<uint8_t>(file.begin() + static_cast<long>(layout.patterns[0] + xmwriter::kPatternCellsOffset),
                              file.end());
}

TEST(XmWriterTest, PacksCellsAsTrackersDo) {
  struct Case {
    xmwriter::Cell cell;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {{49, 1, 0x40, 3, 0x20}, {49, 1, 0x40, 3, 0x20}},        // full: no mask byte
      {{49, 1, 0, 0, 0}, {0x83, 49, 1}},                       // note and instrument
      {{0, 0, 0, 15, 0x78}, {0x98, 15, 0x78}},                 // effect only
      {{97, 0, 0, 0, 0}, {0x81, 97}},                          // key off
      {{200, 1, 0x40, 3, 0x20}, {0x9F, 200, 1, 0x40, 3, 0x20}},  // a note with bit 7 set needs the mask
  };
  for (const Case& c : cases) EXPECT_EQ(PackedCell(c.cell), c.bytes) << int{c.cell.note};
}

// The damaged-file tables patch fields by these names: each must land on
// the field it names.
TEST(XmWriterTest, NamedOffsetsHoldTheirFields) {
  using namespace xmwriter;
  SongDesc song;
  song.channels = 1;
  PatternDesc pattern;
  pattern.rows = 33;
  pattern.At(0, 0, 1).note = 1;
  song.patterns.push_back(pattern);
  InstrumentDesc instrument;
  instrument.noteToSample[0] = 1;
  instrument.volumeEnvelope = {{{7, 64}, {9, 0}, {11, 5}}, 1, 0, 2, 5};
  instrument.vibratoType = 3;
  SampleDesc sample;
  sample.bits = 8;
  sample.data.assign(50, 0);
  sample.loop = Loop::Forward;
  sample.loopStart = 20;
  sample.loopLength = 30;
  instrument.samples = {sample, sample};
  song.instruments.push_back(instrument);
  Layout layout;
  const std::vector<uint8_t> file = WriteXm(song, &layout);
  auto u16 = [&](size_t at) { return file[at] | file[at + 1] << 8; };
  auto u32 = [&](size_t at) { return static_cast<uint32_t>(u16(at) | u16(at + 2) << 16); };

  const size_t p = layout.patterns[0];
  EXPECT_EQ(u16(p + kPatternRowsOffset), 33);
  EXPECT_EQ(u16(p + kPatternPackedSizeOffset), layout.instruments[0] - p - kPatternCellsOffset);
  const size_t i = layout.instruments[0];
  EXPECT_EQ(u32(i + kInstrumentHeaderSizeOffset), 263u);
  EXPECT_EQ(u16(i + kInstrumentSampleCountOffset), 2);
  EXPECT_EQ(file[i + kInstrumentNoteMapOffset], 1);
  EXPECT_EQ(u16(i + kInstrumentVolumePointsOffset), 7);
  EXPECT_EQ(u16(i + kInstrumentVolumePointsOffset + 8 + 2), 5);
  EXPECT_EQ(file[i + kInstrumentVolumePointCountOffset], 3);
  EXPECT_EQ(file[i + kInstrumentVolumeSustainOffset], 1);
  EXPECT_EQ(file[i + kInstrumentVolumeLoopEndOffset], 2);
  EXPECT_EQ(file[i + kInstrumentVibratoTypeOffset], 3);
  const size_t s = layout.sampleHeaders[0][1];
  EXPECT_EQ(u32(s + kSampleLengthOffset), 50u);
  EXPECT_EQ(u32(s + kSampleLoopStartOffset), 20u);
  EXPECT_EQ(u32(s + kSampleLoopLengthOffset), 30u);
}

}  // namespace
}  // namespace xmloop::engine
