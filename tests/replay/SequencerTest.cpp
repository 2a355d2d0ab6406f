// Ticks, rows and orders: tick lengths, speed, pattern delay, jumps, breaks,
// pattern loops and the rows a position beyond the pattern plays.
#include <gtest/gtest.h>

#include "tests/replay/SongFixture.h"

namespace xmloop::test {
namespace {

using xmwriter::Cell;
using xmwriter::SongDesc;

// A tick has 110250 / tempo frames, rounded down: 110250 / 100 = 1102.5 gives 1102. Tempo 0 counts
// as 1, which avoids the division by zero, and a tempo above 110250 would give 0 frames and is
// raised to 1.
TEST(SequencerTest, TempoGivesTheTickLengthAndNeverZero) {
  struct Case {
    uint32_t tempo;
    uint32_t frames;
  };
  const std::vector<Case> cases = {
      {125, 882}, {100, 1102}, {255, 432}, {32, 3445},
      // Outside what effect F can give: never a tick of 0 frames.
      {0, 110250}, {1, 110250}, {110250, 1}, {110251, 1}, {0xFFFFFFFFu, 1},
  };
  ModulePtr module = LoadSong(BasicSong());
  for (const Case& c : cases) {
    // A value that no tempo in the table gives, so any write to framesLeft would show. The running
    // tick keeps its length and a new tempo counts from the next one.
    module->position.framesLeft = 7;
    SetTempo(*module, c.tempo);
    EXPECT_EQ(module->position.framesPerTick, c.frames) << "tempo " << c.tempo;
    EXPECT_EQ(module->position.framesLeft, 7u) << "framesLeft is not touched";
  }
}

TEST(SequencerTest, ResetPositionGivesTheStartValues) {
  SongDesc song = BasicSong();
  song.speed = 3;
  song.bpm = 100;
  ModulePtr module = LoadSong(song);
  // Fills every field with a value that differs from its start value, so a field the reset forgets
  // is noticed. The 9 is globalVolumeSlide, the one field it leaves alone.
  module->position = SongPosition{5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 9};
  ResetPosition(*module);
  const SongPosition& p = module->position;
  EXPECT_EQ(p.framesLeft, 0u);
  EXPECT_EQ(p.framesPerTick, 1102u);
  EXPECT_EQ(p.globalVolume, 64);
  EXPECT_EQ(p.tick, 0);
  EXPECT_EQ(p.speed, 3);
  EXPECT_EQ(p.row, 0);
  EXPECT_EQ(p.order, 0);
  EXPECT_EQ(p.patternDelay, 0);
  // -1 stands for no jump or break waiting; 0 would be a real row or order to go to.
  EXPECT_EQ(p.nextRow, -1);
  EXPECT_EQ(p.nextOrder, -1);
  EXPECT_EQ(p.globalVolumeSlide, 9) << "left to the zeroed Module block";
}

// The speed is set on the first tick of row 0 and already ends that row, so every later tick
// starts a new row. A speed of 0 must not stop the song or count as the default 6.
TEST(SequencerTest, SpeedZeroStartsARowOnEveryTick) {
  SongDesc song = BasicSong(1, 8);
  CellAt(song, 0, 0) = Cell{0, 0, 0, 15, 0x00};
  const std::vector<RowVisit> rows = RowStarts(song, 4);
  SongRun run(song);
  run.Ticks(4);
  EXPECT_EQ(run.position().row, 3) << "four ticks, four rows";
  EXPECT_EQ(run.position().speed, 0);
  EXPECT_EQ(rows, (std::vector<RowVisit>{{0, 0}, {0, 1}, {0, 2}, {0, 3}}));
}

TEST(SequencerTest, SpeedAndTempoEffects) {
  struct Case {
    uint8_t param;
    int32_t speed;
    uint32_t framesPerTick;
  };
  // The effect splits at 32: up to 31 the parameter is the speed and the tempo stays, from 32 on
  // it is the tempo and the speed stays at 6.
  const std::vector<Case> cases = {{0, 0, 882}, {31, 31, 882}, {32, 6, 3445}, {255, 6, 432}};
  for (const Case& c : cases) {
    SongDesc song = BasicSong(1, 4);
    CellAt(song, 0, 0) = Cell{0, 0, 0, 15, c.param};
    SongRun run(song);
    run.Tick();
    EXPECT_EQ(run.position().speed, c.speed) << int{c.param};
    EXPECT_EQ(run.position().framesPerTick, c.framesPerTick) << int{c.param};
  }
}

// The length of a tick is fixed before its row's effects run. The elapsed time adds up the lengths
// really used, 7 * 882 + 432 = 6606 frames.
TEST(SequencerTest, TempoChangeActsFromTheFollowingTick) {
  SongDesc song = BasicSong(1, 4);
  CellAt(song, 1, 0) = Cell{0, 0, 0, 15, 255};
  SongRun run(song);
  run.Ticks(8);
  const std::vector<uint32_t> expected{882, 882, 882, 882, 882, 882, 882, 432};
  EXPECT_EQ(run.tickFrames(), expected) << "row 1 starts on tick 6 with 882 frames";
  EXPECT_EQ(run.engine().elapsedTime, 7u * 882 + 432);
}

TEST(SequencerTest, PatternDelayLengthensTheRowAndTheLaterChannelWins) {
  SongDesc song = BasicSong(2, 4);
  CellAt(song, 0, 0) = Cell{0, 0, 0, 14, 0xE5};
  CellAt(song, 0, 1) = Cell{0, 0, 0, 14, 0xE2};
  SongRun run(song);
  run.Tick();
  // The delay is stored as extra ticks, the parameter times the speed. Channel 0 asks for 5 * 6 =
  // 30, then channel 1 replaces that with 2 * 6 = 12; the two are not added.
  EXPECT_EQ(run.position().patternDelay, 12);
  int ticksInRow0 = 1;
  // After a call the counter already names the next tick, so it reads 0 once the row is over: 6 +
  // 12 = 18 ticks. The row number itself moves on only with the following tick.
  while (run.position().tick != 0) {
    EXPECT_EQ(run.position().tick, ticksInRow0);
    run.Tick();
    ++ticksInRow0;
  }
  EXPECT_EQ(ticksInRow0, 18);
  EXPECT_EQ(run.position().patternDelay, 0);
  run.Tick();
  EXPECT_EQ(run.position().row, 1);
}

// The break's parameter is read as two decimal digits, so 0x99 is row 99, and a row above 63
// becomes 0. Channels are handled in order: a jump sets order and row 0, and a break after it
// changes only the row.
TEST(SequencerTest, JumpsAndBreaks) {
  // Three orders of one 8-row pattern each, two channels.
  auto song = [](Cell first, Cell second) {
    SongDesc s = BasicSong(4, 8);
    s.orders = {0, 1, 2};
    s.patterns.resize(3);
    for (auto& p : s.patterns) p.rows = 8;
    // The restart is order 1, so a jump beyond the song that lands on order 0 cannot be mistaken
    // for the normal end of the song.
    s.restart = 1;
    CellAt(s, 2, 1) = first;
    CellAt(s, 2, 3) = second;
    return s;
  };
  struct Case {
    const char* what;
    Cell channel1;
    Cell channel3;
    RowVisit after;
  };
  const std::vector<Case> cases = {
      {"break to row 5", {0, 0, 0, 13, 0x05}, {}, {1, 5}},
      {"break to row 99 (above 63)", {0, 0, 0, 13, 0x99}, {}, {1, 0}},
      {"jump to order 2", {0, 0, 0, 11, 2}, {}, {2, 0}},
      {"jump beyond the song", {0, 0, 0, 11, 3}, {}, {0, 0}},
      {"break, then a jump in a later channel", {0, 0, 0, 13, 0x08}, {0, 0, 0, 11, 2}, {2, 0}},
      {"jump, then a break in a later channel", {0, 0, 0, 11, 2}, {0, 0, 0, 13, 0x05}, {2, 5}},
  };
  for (const Case& c : cases) {
    const std::vector<RowVisit> rows = RowStarts(song(c.channel1, c.channel3), 4);
    // Entries 0 to 2 are the rows up to the one with the effects; entry 3 is the first row after
    // them.
    EXPECT_EQ(rows[3], c.after) << c.what;
  }
}

TEST(SequencerTest, JumpThenBreakKeepsTheJumpsOrderAndTheBreaksRow) {
  SongDesc song = BasicSong(4, 16);
  song.orders = {0, 0, 0};
  CellAt(song, 2, 1) = Cell{0, 0, 0, 11, 2};
  CellAt(song, 2, 3) = Cell{0, 0, 0, 13, 0x08};
  EXPECT_EQ(RowStarts(song, 4)[3], (RowVisit{2, 8}));
  // With the channels swapped the jump's row 0 wins.
  SongDesc swapped = BasicSong(4, 16);
  swapped.orders = {0, 0, 0};
  CellAt(swapped, 2, 1) = Cell{0, 0, 0, 13, 0x08};
  CellAt(swapped, 2, 3) = Cell{0, 0, 0, 11, 2};
  EXPECT_EQ(RowStarts(swapped, 4)[3], (RowVisit{2, 0}));
}

// Both orders play the same pattern, so the one break cell is met in each of them. Running off the
// last row goes to the restart, order 1, while the break in order 1 goes to order 0.
TEST(SequencerTest, BreakInTheLastOrderGoesToOrderZeroNotTheRestart) {
  SongDesc song = BasicSong(1, 8);
  song.orders = {0, 0};
  song.restart = 1;
  CellAt(song, 1, 0) = Cell{0, 0, 0, 13, 0x05};
  const std::vector<RowVisit> rows = RowStarts(song, 6);
  EXPECT_EQ(rows, (std::vector<RowVisit>{{0, 0}, {0, 1}, {1, 5}, {1, 6}, {1, 7}, {1, 0}}))
      << "the first break goes to order 1; the end of the song to the restart position";
  const std::vector<RowVisit> wrap = RowStarts(song, 8);
  EXPECT_EQ(wrap[6], (RowVisit{1, 1}));
  EXPECT_EQ(wrap[7], (RowVisit{0, 5})) << "the break in the last order goes to order 0, row 5";
}

TEST(SequencerTest, APatternOf32RowsEndsAfterRow31) {
  SongDesc song = BasicSong(1, 32);
  song.orders = {0, 1};
  song.patterns.resize(2);
  song.patterns[1].rows = 4;
  const std::vector<RowVisit> rows = RowStarts(song, 33);
  EXPECT_EQ(rows[31], (RowVisit{0, 31}));
  EXPECT_EQ(rows[32], (RowVisit{1, 0}));
}

// E6 with 0 marks row 4 as the loop's start, and E6 with 2 on row 7 goes back twice. Rows 4 to 7
// thus play three times: 4 + 3 * 4 + 2 = 18 row starts.
TEST(SequencerTest, PatternLoopPlaysItsRowsAgain) {
  SongDesc song = BasicSong(1, 10);
  CellAt(song, 4, 0) = Cell{0, 0, 0, 14, 0x60};
  CellAt(song, 7, 0) = Cell{0, 0, 0, 14, 0x62};
  const std::vector<RowVisit> rows = RowStarts(song, 18);
  std::vector<RowVisit> expected;
  for (int r : {0, 1, 2, 3, 4, 5, 6, 7, 4, 5, 6, 7, 4, 5, 6, 7, 8, 9}) expected.push_back({0, r});
  EXPECT_EQ(rows, expected);
}

// The row is checked against the pattern that is about to play, not the one that asked for it. Row
// 20 becomes 0 in the 8-row pattern, while row 30 is kept because order 2 plays the 32-row pattern
// again.
TEST(SequencerTest, ARowBeyondThePatternPlaysRowZero) {
  // A break into a shorter pattern and a loop row from a longer one.
  SongDesc song = BasicSong(1, 32);
  song.orders = {0, 1, 0};
  song.patterns.resize(2);
  song.patterns[1].rows = 8;
  CellAt(song, 1, 0) = Cell{0, 0, 0, 13, 0x20};  // row 20 of an 8-row pattern
  CellAt(song, 3, 0, 1) = Cell{0, 0, 0, 13, 0x30};  // back to the long one, row 30
  const std::vector<RowVisit> rows = RowStarts(song, 6);
  EXPECT_EQ(rows, (std::vector<RowVisit>{{0, 0}, {0, 1}, {1, 0}, {1, 1}, {1, 2}, {1, 3}}));
  EXPECT_EQ(RowStarts(song, 8)[6], (RowVisit{2, 30}));

  SongDesc loop = BasicSong(1, 32);
  loop.orders = {0, 1};
  loop.patterns.resize(2);
  loop.patterns[1].rows = 4;
  CellAt(loop, 20, 0) = Cell{0, 0, 0, 14, 0x60};  // loopRow 20 in the long pattern
  CellAt(loop, 31, 0) = Cell{0, 0, 0, 13, 0x00};
  CellAt(loop, 2, 0, 1) = Cell{0, 0, 0, 14, 0x61};  // loop back to row 20 of a 4-row pattern
  // Order 0 takes entries 0 to 31 and order 1 begins at entry 32, so entry 34 is its row 2 with
  // the loop effect. The loop row 20 is still remembered from the other pattern, and entry 35
  // shows what becomes of it.
  const std::vector<RowVisit> looped = RowStarts(loop, 36);
  EXPECT_EQ(looped[34], (RowVisit{1, 2}));
  EXPECT_EQ(looped[35], (RowVisit{1, 0})) << "the loop row is beyond the pattern";
}

}  // namespace
}  // namespace xmloop::test
