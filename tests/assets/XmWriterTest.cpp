// The XM writer, which the song generator and the loader tests rely on.
#include <gtest/gtest.h>

#include "tools/xmwriter/XmWriter.h"

namespace xmloop {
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
  return std::vector<uint8_t>(file.begin() + static_cast<long>(layout.patterns[0]) + 9, file.end());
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

}  // namespace
}  // namespace xmloop
