// When a song has played once: the row start that comes back to an order and
// row already started in the pass, unless a counting pattern loop does it.
#include <gtest/gtest.h>

#include "tests/replay/SongFixture.h"
#include "tests/support/OfflineRenderer.h"
#include "replay/SongMap.h"

namespace xmloop::test {
namespace {

using xmwriter::Cell;
using xmwriter::SongDesc;

constexpr uint64_t kRowFrames = 6 * 882;  // speed 6, tempo 125

// Orders {0, 1, ...} of one 4-row pattern each.
SongDesc Orders(int count, int rows = 4) {
  SongDesc song = BasicSong(1, rows);
  song.orders.clear();
  song.patterns.resize(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    song.orders.push_back(static_cast<uint8_t>(i));
    song.patterns[static_cast<size_t>(i)].rows = rows;
  }
  return song;
}

uint64_t Measure(const SongDesc& song, uint64_t maxFrames = 44100ull * 3600) {
  ModulePtr module = LoadSong(song);
  return MeasureSongFrames(*module, maxFrames);
}

TEST(SongLengthTest, PassEndsWhereRowsComeBack) {
  struct Case {
    const char* what;
    SongDesc song;
    uint64_t rows;
  };
  std::vector<Case> cases;
  cases.push_back({"two orders, back to order 0", Orders(2), 8});
  {
    SongDesc s = Orders(3);
    s.restart = 1;
    cases.push_back({"the restart position comes back", s, 12});
  }
  {
    SongDesc s = Orders(2);
    CellAt(s, 2, 0, 0) = Cell{0, 0, 0, 11, 0};  // jump back to order 0 row 0
    cases.push_back({"a jump to an earlier row ends the pass", s, 3});
  }
  {
    SongDesc s = Orders(2);
    CellAt(s, 1, 0, 1) = Cell{0, 0, 0, 13, 0x02};  // order + 1 is past the end: order 0, row 2
    cases.push_back({"a break past the end into a played row ends the pass", s, 6});
  }
  {
    // Order 0 breaks to order 1 at row 1; order 1 jumps back to order 0 row 3,
    // never played: the pass goes on until order 1 row 0 comes back.
    SongDesc s = Orders(2);
    s.channels = 2;
    for (auto& p : s.patterns) p.cells.clear();
    CellAt(s, 1, 0, 0) = Cell{0, 0, 0, 13, 0x00};
    CellAt(s, 1, 0, 1) = Cell{0, 0, 0, 11, 0};
    CellAt(s, 1, 1, 1) = Cell{0, 0, 0, 13, 0x03};
    cases.push_back({"a break into an unplayed row of a played order goes on", s, 5});
  }
  {
    SongDesc s = Orders(1, 8);
    CellAt(s, 2, 0) = Cell{0, 0, 0, 14, 0x60};
    CellAt(s, 5, 0) = Cell{0, 0, 0, 14, 0x62};
    cases.push_back({"a counting pattern loop does not end the pass", s, 8 + 2 * 4});
  }
  {
    SongDesc s = Orders(2, 4);
    CellAt(s, 0, 0, 1) = Cell{0, 0, 0, 14, 0x60};
    CellAt(s, 3, 0, 1) = Cell{0, 0, 0, 14, 0x61};
    CellAt(s, 1, 0, 0) = Cell{0, 0, 0, 14, 0x60};
    CellAt(s, 2, 0, 0) = Cell{0, 0, 0, 14, 0x63};
    cases.push_back({"loops in two orders", s, (4 + 2 * 3) + (4 + 4)});
  }
  {
    SongDesc s = Orders(1, 8);
    CellAt(s, 3, 0) = Cell{0, 0, 0, 13, 0x00};  // break to order 0 row 0 of the only order
    cases.push_back({"a break back into the only order", s, 4});
  }
  for (const Case& c : cases) EXPECT_EQ(Measure(c.song), c.rows * kRowFrames) << c.what;
}

TEST(SongLengthTest, FramesFollowTheTickLengths) {
  // Row 1 sets tempo 32 on its first tick (3445 frames from the next tick)
  // and a pattern delay of one row.
  SongDesc song = Orders(1, 4);
  CellAt(song, 1, 0) = Cell{0, 0, 0, 15, 32};
  SongDesc delayed = song;
  delayed.channels = 2;
  delayed.patterns[0].cells.clear();
  CellAt(delayed, 1, 0) = Cell{0, 0, 0, 15, 32};
  CellAt(delayed, 1, 1) = Cell{0, 0, 0, 14, 0xE1};
  EXPECT_EQ(Measure(song), 6u * 882 + 882 + 5 * 3445 + 12 * 3445);
  EXPECT_EQ(Measure(delayed), 6u * 882 + 882 + 11 * 3445 + 12 * 3445);
}

TEST(SongLengthTest, PassesCountOnAndNewPassesStartClean) {
  SongDesc song = Orders(3);
  song.restart = 1;
  SongRun run(song);
  std::vector<uint64_t> ends;
  for (int t = 0; t < 6 * 40 + 1; ++t) {
    const uint32_t before = run.engine().passesCompleted;
    run.Tick();
    if (run.engine().passesCompleted != before) ends.push_back(run.engine().passEndTime);
  }
  // Orders 0, 1, 2, then 1, 2 on every later pass.
  EXPECT_EQ(ends, (std::vector<uint64_t>{12 * kRowFrames, 20 * kRowFrames, 28 * kRowFrames, 36 * kRowFrames}));

  ResetChannels(run.engine());
  EXPECT_EQ(run.engine().passesCompleted, 0u);
  EXPECT_EQ(run.engine().passEndTime, 0u);
  EXPECT_EQ(run.engine().elapsedTime, 0u);
  for (uint64_t word : run.engine().visitedRows) EXPECT_EQ(word, 0u);
}

TEST(SongLengthTest, MeasuringStopsAtTheLimit) {
  EXPECT_EQ(Measure(Orders(8), 10000), 10000u);
  // A fresh engine each time: the module's position does not leak into it.
  ModulePtr module = LoadSong(Orders(2));
  module->position.order = 1;
  module->position.row = 3;
  EXPECT_EQ(MeasureSongFrames(*module, 1u << 30), 8 * kRowFrames);
  EXPECT_EQ(MeasureSongFrames(*module, 1u << 30), 8 * kRowFrames);
  // Nor does the measurement move it.
  EXPECT_EQ(module->position.order, 1);
  EXPECT_EQ(module->position.row, 3);
}

TEST(SongLengthTest, LaterPassesAreWorkedOutFromThoseThatBeginAlike) {
  // Orders 0, 1, 2, then 1, 2 on every later pass (as the run above plays).
  SongDesc song = Orders(3);
  song.restart = 1;
  ModulePtr module = LoadSong(song);
  PassMap map;
  MeasurePasses(*module, 0, MeasureLimits{kPassSearchFrames, kPassSearchWork}, nullptr, &map);
  ASSERT_TRUE(map.ended);
  EXPECT_EQ(map.repeatsFrom, 1);
  EXPECT_EQ(map.orderCount, 3);
  for (const uint64_t pass : {0u, 1u, 2u, 3u, 1000u}) {
    uint64_t end = 0;
    ASSERT_TRUE(PassEndTime(map, pass, &end));
    EXPECT_EQ(end, (12 + 8 * pass) * kRowFrames) << "pass " << pass;
  }
  // From order 1 the song is its loop alone, from its first pass on.
  MeasurePasses(*module, 1, MeasureLimits{kPassSearchFrames, kPassSearchWork}, nullptr, &map);
  EXPECT_EQ(map.repeatsFrom, 0);
  EXPECT_EQ(map.passEnds[0], 8 * kRowFrames);
  // A limit on the work leaves the end unknown.
  MeasurePasses(*module, 0, MeasureLimits{kPassSearchFrames, 5}, nullptr, &map);
  EXPECT_FALSE(map.ended);
  uint64_t end = 0;
  EXPECT_FALSE(PassEndTime(map, 0, &end));
}

}  // namespace
}  // namespace xmloop::test
