// Envelopes, fade-out and auto-vibrato, traced tick by tick.
#include <gtest/gtest.h>

#include <vector>

#include "replay/Envelopes.h"
#include "tests/replay/SongFixture.h"

namespace xmloop::engine::test {
namespace {

using xmwriter::Cell;
using xmwriter::EnvelopeDesc;
using xmwriter::SongDesc;

constexpr uint8_t C4 = 49;
// Flag bits, combined with |. Sustain and loop take effect only through their bits: a sustain
// index without kSustain is passed over.
constexpr uint8_t kOn = 1, kSustain = 2, kLoop = 4;

// sustain, loopStart and loopEnd are indexes into points, not ticks: with points at ticks 0, 4 and
// 8, sustain 1 holds at tick 4.
EnvelopeDesc Envelope(std::initializer_list<std::pair<uint16_t, uint16_t>> points, uint8_t sustain, uint8_t loopStart,
                      uint8_t loopEnd, uint8_t flags) {
  return EnvelopeDesc{points, sustain, loopStart, loopEnd, flags};
}

// One note at row 0 on an instrument with the given volume envelope; the key
// is released (effect K) at the row start releaseRow when it is not negative.
std::vector<int32_t> VolumeEnvelopeOutputs(const EnvelopeDesc& envelope, int ticks, int releaseRow = -1) {
  SongDesc song = BasicSong(1, 32);
  // At speed 1 each row lasts one tick, so releaseRow is also the index of the release in the
  // outputs.
  song.speed = 1;
  InstrumentOf(song).volumeEnvelope = envelope;
  CellAt(song, 0, 0) = Cell{C4, 1, 0, 0, 0};
  if (releaseRow >= 0) CellAt(song, releaseRow, 0) = Cell{0, 0, 0, 20, 0};
  SongRun run(song);
  std::vector<int32_t> outputs;
  for (int t = 0; t < ticks; ++t) {
    run.Tick();
    // Read after the tick, so outputs[t] is the value that tick t played with.
    outputs.push_back(run.channel(0).volumeEnvelopeState.output);
  }
  return outputs;
}

TEST(EnvelopesTest, VolumeEnvelopeOutputs) {
  struct Case {
    const char* what;
    EnvelopeDesc envelope;
    int releaseRow;
    std::vector<int32_t> outputs;
  };
  // Values between points drop their fraction: 64 to 0 over 10 ticks falls by 6.4, giving 57, 51,
  // 44. With the release at tick 7 the held 32 is still put out on that tick and 24 follows on
  // tick 8. In the loop cases the end point lies at tick 4 and the start at tick 0, so the pattern
  // repeats every 4 ticks. With the envelope off the output stays at the full 64.
  const std::vector<Case> cases = {
      {"a line down to 0, then finished", Envelope({{0, 64}, {10, 0}}, 0, 0, 0, kOn), -1,
       {64, 57, 51, 44, 38, 32, 25, 19, 12, 6, 0, 0, 0}},
      {"sustain holds until the release",
       Envelope({{0, 64}, {4, 32}, {8, 0}}, 1, 0, 0, kOn | kSustain), 7,
       {64, 56, 48, 40, 32, 32, 32, 32, 24, 16, 8, 0, 0}},
      {"a release before the sustain point passes it",
       Envelope({{0, 64}, {4, 32}, {8, 0}}, 1, 0, 0, kOn | kSustain), 1,
       {64, 56, 48, 40, 32, 24, 16, 8, 0, 0}},
      {"sustain off: the point is passed", Envelope({{0, 64}, {4, 32}, {8, 0}}, 1, 0, 0, kOn), -1,
       {64, 56, 48, 40, 32, 24, 16, 8, 0}},
      {"a loop: the tick reaching its end gives the start's value",
       Envelope({{0, 0}, {2, 64}, {4, 0}}, 0, 0, 2, kOn | kLoop), -1,
       {0, 32, 64, 32, 0, 32, 64, 32, 0, 32}},
      {"a loop of one point does not hold", Envelope({{0, 0}, {2, 64}, {4, 0}}, 0, 1, 1, kOn | kLoop), -1,
       {0, 32, 64, 32, 0, 0, 0}},
      {"a sustain point on the loop end never holds: the jump comes first",
       Envelope({{0, 0}, {2, 64}, {4, 0}}, 2, 0, 2, kOn | kLoop | kSustain), -1,
       {0, 32, 64, 32, 0, 32, 64}},
      {"a sustain point holds before the loop is reached",
       Envelope({{0, 0}, {2, 64}, {4, 0}}, 1, 0, 2, kOn | kLoop | kSustain), -1,
       {0, 32, 64, 64, 64}},
      {"envelope off", Envelope({{0, 0}, {2, 64}}, 0, 0, 0, 0), -1, {64, 64, 64}},
  };
  // The length of the expected list decides how many ticks are played, so a longer list also
  // checks that the value stays put after the end.
  for (const Case& c : cases)
    EXPECT_EQ(VolumeEnvelopeOutputs(c.envelope, static_cast<int>(c.outputs.size()), c.releaseRow), c.outputs)
        << c.what;
}

TEST(EnvelopesTest, ADamagedEnvelopeAsLoadedPlaysToItsLastPoint) {
  // The loader moves the first point to tick 0, makes the ticks rise and
  // keeps the values within 64: however long the envelope plays, its output
  // stays within 0..64 and it ends on its last point.
  struct Case {
    const char* what;
    EnvelopeDesc envelope;
    int32_t lastOutput;
  };
  const std::vector<Case> cases = {
      {"a point behind the one before", Envelope({{0, 64}, {10, 32}, {5, 0}}, 0, 0, 0, kOn), 0},
      {"two points on one tick", Envelope({{0, 64}, {10, 32}, {10, 0}}, 0, 0, 0, kOn), 0},
      {"values far above 64", Envelope({{0, 65535}, {1, 0}, {1, 65535}}, 0, 0, 0, kOn), 64},
      {"a first point long after tick 0", Envelope({{60000, 64}, {60001, 0}, {60002, 32}}, 0, 0, 0, kOn), 32},
  };
  for (const Case& c : cases) {
    SongDesc song = BasicSong(1, 1);
    song.speed = 1;
    InstrumentOf(song).volumeEnvelope = c.envelope;
    CellAt(song, 0, 0) = Cell{C4, 1, 0, 0, 0};
    SongRun run(song);
    // Every tick is a row start that gives the instrument again: step the
    // state directly instead, for a long time.
    const Instrument& instrument = run.module().instruments[0];
    Channel& channel = run.channel(0);
    // A fresh state puts the envelope back at its first point; no tick of the song has been played
    // on this channel.
    channel.volumeEnvelopeState = EnvelopeState{};
    // Point ticks are 16-bit, so 200000 steps go well past the latest tick a file can give, 65535,
    // and the envelope must have finished by then.
    for (int t = 0; t < 200000; ++t) {
      UpdateEnvelopes(channel, instrument, false);
      ASSERT_GE(channel.volumeEnvelopeState.output, 0) << c.what << ", tick " << t;
      ASSERT_LE(channel.volumeEnvelopeState.output, 64) << c.what << ", tick " << t;
    }
    EXPECT_NE(channel.volumeEnvelopeState.finished, 0) << c.what;
    EXPECT_EQ(channel.volumeEnvelopeState.output, c.lastOutput) << c.what;
  }
}

TEST(EnvelopesTest, PanningEnvelope) {
  SongDesc song = BasicSong(1, 16);
  song.speed = 1;
  InstrumentOf(song).panningEnvelope = {{{0, 0}, {4, 64}}, 0, 0, 0, kOn};
  CellAt(song, 0, 0) = Cell{C4, 1, 0, 0, 0};
  SongRun run(song);
  std::vector<int32_t> outputs;
  for (int t = 0; t < 7; ++t) {
    run.Tick();
    outputs.push_back(run.channel(0).panningEnvelopeState.output);
    // The flag is set up to and including tick 4, which reaches the last point; from tick 5 on the
    // envelope is finished and no longer reports a change.
    EXPECT_EQ(run.channel(0).updateFlags & PanningChanged, t < 5 ? PanningChanged : 0) << t;
  }
  EXPECT_EQ(outputs, (std::vector<int32_t>{0, 16, 32, 48, 64, 64, 64}));
}

TEST(EnvelopesTest, FadeoutFallsFromTheTickOfTheRelease) {
  SongDesc song = BasicSong(1, 16);
  song.speed = 1;
  // Each tick takes off twice this value, 8190 of 65536. Eight steps leave 65536 - 65520 = 16, and
  // the ninth must stop at 0 instead of going negative.
  InstrumentOf(song).fadeout = 4095;
  CellAt(song, 0, 0) = Cell{C4, 1, 0, 0, 0};
  // Note 97 is the key-off. It sits at row 2, and the volume has already dropped to 57346 on that
  // same tick.
  CellAt(song, 2, 0) = Cell{97, 0, 0, 0, 0};
  SongRun run(song);
  std::vector<int32_t> volumes;
  for (int t = 0; t < 12; ++t) {
    run.Tick();
    volumes.push_back(run.channel(0).fadeoutVolume);
  }
  const std::vector<int32_t> expected{65536, 65536, 57346, 49156, 40966, 32776, 24586, 16396, 8206, 16, 0, 0};
  EXPECT_EQ(volumes, expected);
  // Looks at the last tick played, where the volume was already 0 on the tick before: the flag
  // does not depend on the value having moved.
  EXPECT_NE(run.channel(0).updateFlags & VolumeChanged, 0) << "set on every tick after the release";
}

TEST(EnvelopesTest, SetEnvelopePosition) {
  const EnvelopeDesc envelope{{{0, 64}, {4, 32}, {8, 0}}, 0, 0, 0, kOn};
  struct Case {
    const char* what;
    uint8_t param;
    std::vector<int32_t> outputs;  // from the tick of the effect on
    bool finished;
  };
  // A jump makes the next point sound twice. From position 2 the line gives 48 and 40, then 32 as
  // the end of this segment and 32 again as the start of the next, where undisturbed play gives 32
  // once. Position 200 lies past the last point, so its value 0 is held and the envelope counts as
  // finished.
  const std::vector<Case> cases = {
      {"inside a segment", 2, {48, 40, 32, 32, 24, 16, 8, 0}, true},
      {"on a point: the end of the segment before it", 4, {32, 32, 24, 16}, false},
      {"beyond the last point", 200, {0, 0, 0}, true},
  };
  for (const Case& c : cases) {
    SongDesc song = BasicSong(1, 16);
    song.speed = 1;
    InstrumentOf(song).volumeEnvelope = envelope;
    CellAt(song, 0, 0) = Cell{C4, 1, 0, 0, 0};
    CellAt(song, 1, 0) = Cell{0, 0, 0, 21, c.param};
    SongRun run(song);
    // Plays the note's row alone, so that the outputs collected below begin with the tick of
    // effect 21 (L) in row 1.
    run.Tick();
    std::vector<int32_t> outputs;
    for (size_t t = 0; t < c.outputs.size(); ++t) {
      run.Tick();
      outputs.push_back(run.channel(0).volumeEnvelopeState.output);
    }
    EXPECT_EQ(outputs, c.outputs) << c.what;
    EXPECT_EQ(run.channel(0).volumeEnvelopeState.finished != 0, c.finished) << c.what;
  }
  // A finished envelope starts again; without an envelope nothing happens.
  SongDesc song = BasicSong(1, 16);
  song.speed = 1;
  InstrumentOf(song).volumeEnvelope = envelope;
  CellAt(song, 0, 0) = Cell{C4, 1, 0, 0, 0};
  CellAt(song, 12, 0) = Cell{0, 0, 0, 21, 4};
  SongRun run(song);
  // Plays rows 0 to 11. The envelope reached its last point at tick 8, so it is finished before
  // row 12 sets the position.
  run.Ticks(12);
  EXPECT_NE(run.channel(0).volumeEnvelopeState.finished, 0);
  run.Tick();
  EXPECT_EQ(run.channel(0).volumeEnvelopeState.finished, 0);
  EXPECT_EQ(run.channel(0).volumeEnvelopeState.output, 32);
}

TEST(EnvelopesTest, AutoVibratoWaveforms) {
  struct Point {
    uint8_t type;
    int32_t position;
    int32_t value;
  };
  // The positions sit at the ends and jumps of each shape over a cycle of 256. Type 2 falls and
  // jumps up between 127 and 128; type 3 rises and jumps down one step later, between 128 and 129.
  const Point points[] = {
      {0, 0, 0},    {0, 64, 64},    {0, 128, 0},   {0, 192, -64}, {0, 32, 45},
      {1, 0, 64},   {1, 127, 64},   {1, 128, -64}, {1, 255, -64},
      {2, 0, 0},    {2, 127, -64},  {2, 128, 64},  {2, 255, 0},   {2, 64, -32},
      {3, 0, 0},    {3, 1, 0},      {3, 128, 64},  {3, 129, -64}, {3, 255, -1},
      {7, 64, 64},  {200, 192, -64},  // outside the format: the sine
  };
  for (const Point& p : points)
    EXPECT_EQ(AutoVibratoWaveform(p.type, p.position), p.value) << int{p.type} << " at " << p.position;

  // Depth 1: the sine adds 1 only where it is 64, and -1 below 0.
  for (int32_t position = 0; position < 256; ++position) {
    // The shift rounds towards minus infinity, so 63 becomes 0 but -1 becomes -1. That is why the
    // upper half adds 1 only around its peak, while the whole lower half subtracts 1.
    const int32_t added = AutoVibratoWaveform(0, position) >> 6;
    const int32_t expected = position >= 59 && position <= 69 ? 1 : position > 128 ? -1 : 0;
    EXPECT_EQ(added, expected) << position;
  }
}

TEST(EnvelopesTest, AutoVibratoDepthSweepAndRate) {
  struct Case {
    const char* what;
    uint8_t type, sweep, depth, rate;
    std::vector<int32_t> deltas;     // ticks 0 to 5
    std::vector<int32_t> positions;  // after each tick
  };
  // Each delta uses the position before the tick's step: at rate 64 the square turns negative on
  // tick 2, from position 128. Positions wrap at 256, so 200 + 200 gives 144. The sweep raises the
  // depth in equal parts from 0: with sweep 2, tick 1 has half of depth 15, and 45 * 7.5 / 64
  // gives 5. On tick 5, -45 * 15 / 64 = -10.5 rounds down to -11.
  const std::vector<Case> cases = {
      {"square, no sweep", 1, 0, 8, 64, {8, 8, -8, -8, 8, 8}, {64, 128, 192, 0, 64, 128}},
      {"square, sweep 4", 1, 4, 64, 0, {0, 16, 32, 48, 64, 64}, {0, 0, 0, 0, 0, 0}},
      {"rate 200", 1, 0, 0, 200, {0, 0, 0, 0, 0, 0}, {200, 144, 88, 32, 232, 176}},
      {"sine, depth 15, sweep 2", 0, 2, 15, 32, {0, 5, 15, 10, 0, -11}, {32, 64, 96, 128, 160, 192}},
  };
  for (const Case& c : cases) {
    SongDesc song = BasicSong(1, 4);
    auto& instrument = InstrumentOf(song);
    instrument.vibratoType = c.type;
    instrument.vibratoSweep = c.sweep;
    instrument.vibratoDepth = c.depth;
    instrument.vibratoRate = c.rate;
    CellAt(song, 0, 0) = Cell{C4, 1, 0, 0, 0};
    SongRun run(song);
    std::vector<int32_t> deltas, positions;
    for (int t = 0; t < 6; ++t) {
      run.Tick();
      deltas.push_back(run.channel(0).periodDelta);
      positions.push_back(run.channel(0).autoVibratoPosition);
      // Expected even where the delta stays 0, as in the case with depth 0.
      EXPECT_NE(run.channel(0).updateFlags & PitchChanged, 0);
    }
    EXPECT_EQ(deltas, c.deltas) << c.what;
    EXPECT_EQ(positions, c.positions) << c.what;
  }
}

}  // namespace
}  // namespace xmloop::engine::test
