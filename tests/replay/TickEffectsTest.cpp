// The ticks after a row's first: slides, portamentos, vibrato, tremolo,
// arpeggio, retriggers, note cut and delay, traced tick by tick.
#include <gtest/gtest.h>

#include <vector>

#include "replay/RowStart.h"
#include "tests/replay/SongFixture.h"

namespace xmloop::engine::test {
namespace {

using xmwriter::Cell;
using xmwriter::SongDesc;

// Notes are numbered in semitones. In linear frequencies a semitone is 64 period units, so C4 has
// period 4608 and E4, four semitones up, 4608 - 256 = 4352.
constexpr uint8_t C4 = 49;
constexpr uint8_t E4 = 53;

// A value of channel 0 after each of the first `ticks` ticks.
template <typename Read>
std::vector<int32_t> Trace(SongRun& run, int ticks, Read read) {
  std::vector<int32_t> values;
  for (int t = 0; t < ticks; ++t) {
    // The value is read after the tick has run, so entry 0 shows the state left by the run's next
    // tick. The run keeps its state, and a second Trace goes on where the first stopped.
    run.Tick();
    values.push_back(read(run.channel(0)));
  }
  return values;
}

std::vector<int32_t> PeriodDeltas(const SongDesc& song, int ticks) {
  SongRun run(song);
  return Trace(run, ticks, [](const Channel& c) { return c.periodDelta; });
}

TEST(TickEffectsTest, Arpeggio) {
  SongDesc song = BasicSong(2, 4);
  // Effect 0 with x = 3 and y = 7 cycles through the note, 3 semitones up and 7 semitones up: 3 *
  // 64 = 192 and 7 * 64 = 448. With linear frequencies a positive delta raises the pitch.
  CellAt(song, 0, 0) = Cell{C4, 1, 0, 0, 0x37};
  EXPECT_EQ(PeriodDeltas(song, 6), (std::vector<int32_t>{0, 192, 448, 0, 192, 448}));

  // The cycle goes on with the tick through a pattern delay.
  CellAt(song, 0, 1) = Cell{0, 0, 0, 14, 0xE1};
  EXPECT_EQ(PeriodDeltas(song, 12), (std::vector<int32_t>{0, 192, 448, 0, 192, 448, 0, 192, 448, 0, 192, 448}));

  // Amiga: the difference of the two notes' periods, negative to sound higher.
  SongDesc amiga = BasicSong(1, 4);
  amiga.linear = false;
  CellAt(amiga, 0, 0) = Cell{C4, 1, 0, 0, 0x37};
  // The periods of C4 and of the notes 3 and 7 semitones above it are 1712, 1440 and 1143. Amiga
  // periods are not evenly spaced, so the delta depends on the base note as well as on the
  // interval.
  EXPECT_EQ(PeriodDeltas(amiga, 6), (std::vector<int32_t>{0, 1440 - 1712, 1143 - 1712, 0, 1440 - 1712, 1143 - 1712}));

  // A zero nibble replaces a volume-column vibrato's offset with 0.
  SongDesc zero = BasicSong(1, 4);
  CellAt(zero, 0, 0) = Cell{C4, 1, 0xB8, 0, 0x30};
  SongRun run(zero);
  run.Tick();
  // The volume column gives only a depth here. Without a speed the position would stay at 0, where
  // the sine is 0, and tick 3 could not show that the vibrato's offset survives.
  run.channel(0).vibratoSpeed = 8;
  const std::vector<int32_t> deltas = Trace(run, 3, [](const Channel& c) { return c.periodDelta; });
  EXPECT_EQ(deltas[0], 192);
  EXPECT_EQ(deltas[1], 0) << "n = y = 0 on tick 2";
  EXPECT_NE(deltas[2], 0) << "tick 3 leaves the vibrato's offset";
}

TEST(TickEffectsTest, Portamentos) {
  struct Case {
    const char* what;
    Cell cell;
    int32_t startPeriod;
    std::vector<int32_t> periods;  // ticks 1 to 5
  };
  // Each tick moves the period by 4 times the parameter: 20 takes 100 to 20, which is raised to
  // the limit of 56, and 0xFF adds 1020. A tone portamento that would step past its target lands
  // on it, as in 4268 + 256 = 4524, held at 4352. The volume column's digit counts 16 times, so F1
  // moves as far as effect 3 with 16.
  const std::vector<Case> cases = {
      {"up from 100 stops at 56", {0, 0, 0, 1, 20}, 100, {56, 56, 56, 56, 56}},
      {"up by 4 x speed", {0, 0, 0, 1, 2}, 4608, {4600, 4592, 4584, 4576, 4568}},
      {"down has no limit", {0, 0, 0, 2, 0xFF}, 30000, {31020, 32040, 33060, 34080, 35100}},
      {"down saturates far up", {0, 0, 0, 2, 0xFF}, (1 << 30) - 2000, {(1 << 30) - 980, 1 << 30, 1 << 30, 1 << 30, 1 << 30}},
      {"tone portamento down to its target", {E4, 0, 0, 3, 16}, 4608, {4544, 4480, 4416, 4352, 4352}},
      {"tone portamento up to its target", {E4, 0, 0, 3, 0x40}, 3500, {3756, 4012, 4268, 4352, 4352}},
      {"volume-column tone portamento", {E4, 0, 0xF1, 0, 0}, 4608, {4544, 4480, 4416, 4352, 4352}},
  };
  for (const Case& c : cases) {
    SongDesc song = BasicSong(1, 4);
    CellAt(song, 0, 0) = c.cell;
    CellAt(song, 0, 0).instrument = 1;
    // Rows that only slide need a note to start the channel; the tone portamento rows keep E4,
    // which is their target.
    if (c.cell.note == 0) CellAt(song, 0, 0).note = C4;
    SongRun run(song);
    run.Tick();
    // Set after tick 0, because the row's start sets the period itself. The traced ticks 1 to 5
    // then slide from the value of the case.
    run.channel(0).period = c.startPeriod;
    EXPECT_EQ(Trace(run, 5, [](const Channel& ch) { return ch.period; }), c.periods) << c.what;
  }
}

TEST(TickEffectsTest, Vibrato) {
  struct Case {
    const char* what;
    uint8_t waveControl;
    std::vector<int32_t> deltas;  // ticks 0 to 5
  };
  // Speed 4, depth 8; positions 0, 0, 4, 8, 12, 16 when each tick's offset is taken.
  const std::vector<Case> cases = {
      {"sine", 0, {0, 0, -24, -44, -56, -64}},
      {"ramp", 1, {0, 0, -8, -16, -24, -32}},
      {"square", 2, {-60, -60, -60, -60, -60, -60}},
      {"square (3)", 3, {-60, -60, -60, -60, -60, -60}},
  };
  // The offset is the waveform value times the depth, shifted right by 7, times 4. For the sine at
  // position 4 that is 98 * 8 = 784, then 6, then 24; the square gives 255 * 8 = 2040, then 15,
  // then 60. The sign is negative while the position is 0 or above.
  for (const Case& c : cases) {
    SongDesc song = BasicSong(1, 4);
    CellAt(song, 0, 0) = Cell{C4, 1, 0, 4, 0x48};
    SongRun run(song);
    run.engine().channels[0].waveControl = c.waveControl;
    EXPECT_EQ(Trace(run, 6, [](const Channel& ch) { return ch.periodDelta; }), c.deltas) << c.what;
    // Tick 0 takes an offset but does not move the position, so five ticks at speed 4 leave it at
    // 20.
    EXPECT_EQ(run.channel(0).vibratoPosition, 20) << c.what;
  }
}

TEST(TickEffectsTest, VibratoWaveformsOverTheWholeCycle) {
  // Sine magnitudes for |p| = 0..16, mirrored above 16.
  const int32_t sine[] = {0, 25, 50, 74, 98, 121, 142, 162, 181, 198, 213, 226, 237, 245, 251, 255, 256};
  for (int32_t p = -32; p <= 31; ++p) {
    // Both halves of the cycle share one table of magnitudes: position -20 folds to 32 - 20 = 12
    // and reads 237. WaveformValue returns no sign; the effect takes that from the position.
    const int32_t m = std::abs(p) <= 16 ? std::abs(p) : 32 - std::abs(p);
    EXPECT_EQ(WaveformValue(0, p), sine[m]) << p;
    EXPECT_EQ(WaveformValue(2, p), 255) << p;
  }
  // The ramp rises from 0 at position 0 to 248 at 31, then from 255 at -32
  // down to 7 at -1.
  const struct {
    int32_t position;
    int32_t ramp;
  } ramp[] = {{0, 0}, {1, 8}, {16, 128}, {31, 248}, {-32, 255}, {-31, 247}, {-16, 127}, {-1, 7}};
  // From 0 up the ramp is 8 times the position; below 0 it is 255 - 8 * (position + 32), so -16
  // gives 255 - 128 = 127.
  for (const auto& r : ramp) EXPECT_EQ(WaveformValue(1, r.position), r.ramp) << r.position;
  // Negative positions push the other way; the position wraps above 31.
  SongDesc song = BasicSong(1, 4);
  CellAt(song, 0, 0) = Cell{C4, 1, 0, 4, 0xF8};
  SongRun run(song);
  run.Tick();
  // With speed 15 the position goes from 30 to 45, which wraps by 64 to -19. One tick on each side
  // of the wrap shows the change of sign.
  run.channel(0).vibratoPosition = 30;
  run.Tick();
  EXPECT_EQ(run.channel(0).periodDelta, -12) << "position 30: depth 8 x 50, shifted, in steps of 4";
  EXPECT_EQ(run.channel(0).vibratoPosition, -19);
  run.Tick();
  EXPECT_EQ(run.channel(0).periodDelta, 60) << "position -19: depth 8 x 245, shifted, in steps of 4";
}

TEST(TickEffectsTest, Tremolo) {
  struct Case {
    const char* what;
    uint8_t volumeByte;
    uint8_t waveControl;
    std::vector<int32_t> deltas;  // ticks 1 to 5 of row 0, then ticks 1 to 5 of row 1
  };
  // Speed 8, depth 15; positions 0, 8, 16, 24, -32 and then -24, -16, -8, 0, 8.
  const std::vector<Case> cases = {
      {"sine, limited to 64 - 32 above and to 32 below", 0x30, 0, {0, 32, 32, 32, 0, -32, -32, -32, 0, 32}},
      {"sine at volume 10", 0x1A, 0, {0, 42, 54, 42, 0, -10, -10, -10, 0, 42}},
      {"ramp", 0x1A, 1 << 4, {0, 15, 30, 45, -10, -10, -10, -10, 0, 15}},
      {"square", 0x1A, 2 << 4, {54, 54, 54, 54, -10, -10, -10, -10, 54, 54}},
      {"3 is the sine", 0x1A, 3 << 4, {0, 42, 54, 42, 0, -10, -10, -10, 0, 42}},
  };
  // The delta is the waveform value times the depth, shifted right by 6, then limited so that
  // volume plus delta stays within 0 to 64. At position 8 the sine gives 181 * 15 = 2715, then 42;
  // volume 10 has room for that, but volume 32 stops it at 32.
  for (const Case& c : cases) {
    SongDesc song = BasicSong(1, 4);
    CellAt(song, 0, 0) = Cell{C4, 1, c.volumeByte, 7, 0x8F};
    // A zero parameter keeps the speed and depth of row 0, and the position carries over too.
    CellAt(song, 1, 0) = Cell{0, 0, 0, 7, 0};
    SongRun run(song);
    // Tremolo reads its waveform from the upper four bits, vibrato from the lower ones. Value 3
    // also differs: sine for tremolo, square for vibrato.
    run.engine().channels[0].waveControl = c.waveControl;
    std::vector<int32_t> deltas;
    for (int t = 0; t < 12; ++t) {
      run.Tick();
      // Only ticks after a row's first move the tremolo, so row 1 goes on at -24, one step after
      // the -32 that ended row 0.
      if (t % 6 != 0) deltas.push_back(run.channel(0).volumeDelta);
    }
    EXPECT_EQ(deltas, c.deltas) << c.what;
  }
}

TEST(TickEffectsTest, VolumeSlides) {
  struct Case {
    const char* what;
    Cell cell;
    std::vector<int32_t> volumes;  // ticks 0 to 5
  };
  // Tick 0 shows the starting volume, since these slides begin on tick 1. The volume column holds
  // the volume plus 0x10, so 0x30 is 32. The lower digit slides down only when the upper one is 0:
  // 0x2F goes up by 2 and ignores the 15.
  const std::vector<Case> cases = {
      {"A up x", {C4, 1, 0x30, 10, 0x40}, {32, 36, 40, 44, 48, 52}},
      {"A down y", {C4, 1, 0x30, 10, 0x0F}, {32, 17, 2, 0, 0, 0}},
      {"A with both nibbles slides up", {C4, 1, 0x30, 10, 0x2F}, {32, 34, 36, 38, 40, 42}},
      {"A up at most 64", {C4, 1, 0x3E, 10, 0xF0}, {46, 61, 64, 64, 64, 64}},
      {"5 slides after the portamento", {C4, 1, 0x30, 5, 0x03}, {32, 29, 26, 23, 20, 17}},
      {"6 slides after the vibrato", {C4, 1, 0x30, 6, 0x20}, {32, 34, 36, 38, 40, 42}},
      {"C keeps its volume above 64", {C4, 1, 0, 12, 0x80}, {128, 128, 128, 128, 128, 128}},
  };
  for (const Case& c : cases) {
    SongDesc song = BasicSong(1, 4);
    CellAt(song, 0, 0) = c.cell;
    SongRun run(song);
    EXPECT_EQ(Trace(run, 6, [](const Channel& ch) { return ch.volume; }), c.volumes) << c.what;
  }
}

TEST(TickEffectsTest, PanningAndGlobalVolumeSlides) {
  struct Case {
    const char* what;
    uint8_t samplePanning;
    Cell cell;
    std::vector<int32_t> pannings;  // ticks 0 to 3
  };
  // The effect waits for tick 1 and stays within 0 to 255. The volume column slides on tick 0 as
  // well, so 250 is already 260 there and grows past 255; the range is applied later, when the
  // voice is updated.
  const std::vector<Case> cases = {
      {"P right stops at 255", 250, {C4, 1, 0, 25, 0xA0}, {250, 255, 255, 255}},
      {"P left stops at 0", 5, {C4, 1, 0, 25, 0x03}, {5, 2, 0, 0}},
      {"P with both nibbles slides right", 100, {C4, 1, 0, 25, 0x11}, {100, 101, 102, 103}},
      {"the volume column slides without limit", 250, {C4, 1, 0xEA, 0, 0}, {260, 270, 280, 290}},
  };
  for (const Case& c : cases) {
    SongDesc song = BasicSong(1, 4);
    // The note takes its panning from the sample, which makes this the starting value of the
    // trace.
    InstrumentOf(song).samples[0].panning = c.samplePanning;
    CellAt(song, 0, 0) = c.cell;
    SongRun run(song);
    EXPECT_EQ(Trace(run, 4, [](const Channel& ch) { return ch.panning; }), c.pannings) << c.what;
  }

  // The global volume slide changes no channel's update bits.
  SongDesc song = BasicSong(1, 4);
  CellAt(song, 0, 0) = Cell{C4, 1, 0, 17, 0x05};
  SongRun run(song);
  run.Tick();
  std::vector<int32_t> volumes;
  for (int t = 1; t < 6; ++t) {
    run.Tick();
    volumes.push_back(run.position().globalVolume);
    // The new global volume shows only in the song position. A channel's VolumeChanged bit must
    // not be relied on to announce it.
    EXPECT_EQ(run.channel(0).updateFlags & VolumeChanged, 0) << t;
  }
  EXPECT_EQ(volumes, (std::vector<int32_t>{59, 54, 49, 44, 39}));
}

TEST(TickEffectsTest, MultiRetrigger) {
  struct Case {
    uint8_t code;
    uint8_t volume;
    int32_t after;
  };
  // Codes 1 to 5 subtract 1, 2, 4, 8 and 16, and 9 to 13 add the same amounts. Code 6 takes two
  // thirds (64 gives 42), 7 half, 14 one and a half times and 15 double. Results stay within 0 to
  // 64, while 0 and 8 leave the volume as it was.
  const std::vector<Case> cases = {
      {1, 0, 0},    {2, 30, 28},  {3, 30, 26},  {4, 30, 22},  {5, 30, 14},  {6, 64, 42},  {7, 64, 32},
      {8, 64, 64},  {9, 64, 64},  {10, 30, 32}, {11, 30, 34}, {12, 30, 38}, {13, 60, 64}, {14, 50, 64},
      {14, 20, 30}, {15, 20, 40}, {0, 30, 30},
  };
  for (const Case& c : cases) {
    SongDesc song = BasicSong(1, 4);
    CellAt(song, 0, 0) = Cell{C4, 1, static_cast<uint8_t>(0x10 + c.volume), 27, static_cast<uint8_t>(c.code << 4 | 1)};
    SongRun run(song);
    // The interval is 1, so tick 1 is the first retrigger and the volume has changed exactly once.
    run.Ticks(2);
    EXPECT_EQ(run.channel(0).volume, c.after) << "code " << int{c.code};
    EXPECT_EQ(run.channel(0).updateFlags & Trigger, Trigger) << "code " << int{c.code};
    // Only code 0 leaves the flag clear. Code 8 sets it although the volume stays the same.
    EXPECT_EQ(run.channel(0).updateFlags & VolumeChanged, c.code == 0 ? 0 : VolumeChanged) << "code " << int{c.code};
  }
}

TEST(TickEffectsTest, WhichTicksRetrigger) {
  struct Case {
    const char* what;
    Cell cell;
    std::vector<int32_t> triggers;  // ticks 0 to 5: 1 when Trigger is set
  };
  // The trigger on tick 0 comes from the note, not from the effect. The last case has no note, so
  // its trace is all zeros.
  const std::vector<Case> cases = {
      {"E9 with y = 0 never retriggers", {C4, 1, 0, 14, 0x90}, {1, 0, 0, 0, 0, 0}},
      {"E92 at speed 6: ticks 2 and 4", {C4, 1, 0, 14, 0x92}, {1, 0, 1, 0, 1, 0}},
      {"R interval 3", {C4, 1, 0, 27, 0x83}, {1, 0, 0, 1, 0, 0}},
      {"R interval 0: none", {0, 0, 0, 27, 0x80}, {0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SongDesc song = BasicSong(1, 4);
    CellAt(song, 0, 0) = c.cell;
    SongRun run(song);
    EXPECT_EQ(Trace(run, 6, [](const Channel& ch) { return (ch.updateFlags & Trigger) != 0 ? 1 : 0; }), c.triggers)
        << c.what;
  }
}

TEST(TickEffectsTest, NoteCut) {
  struct Case {
    uint8_t param;
    std::vector<int32_t> volumes;  // ticks 0 to 5
  };
  // The cut sets the volume to 0 on tick y. C0 cuts nothing, not even on tick 0, and at speed 6
  // the tick that C9 waits for is never reached.
  const std::vector<Case> cases = {
      {0xC0, {64, 64, 64, 64, 64, 64}},
      {0xC2, {64, 64, 0, 0, 0, 0}},
      {0xC9, {64, 64, 64, 64, 64, 64}},
  };
  for (const Case& c : cases) {
    SongDesc song = BasicSong(1, 4);
    CellAt(song, 0, 0) = Cell{C4, 1, 0, 14, c.param};
    SongRun run(song);
    EXPECT_EQ(Trace(run, 6, [](const Channel& ch) { return ch.volume; }), c.volumes) << std::hex << int{c.param};
  }
}

TEST(TickEffectsTest, NoteDelayStartsTheNoteOnItsTick) {
  SongDesc song = BasicSong(1, 4);
  song.instruments.push_back(song.instruments[0]);
  // A volume of its own tells a reset by instrument 2 apart from the old note's volume.
  song.instruments[1].samples[0].volume = 20;
  CellAt(song, 0, 0) = Cell{C4, 1, 0, 0, 0};
  CellAt(song, 1, 0) = Cell{E4, 2, 0x61, 14, 0xD3};  // delayed, with a volume slide down by 1
  SongRun run(song);
  run.Ticks(6);
  // Differs from both instruments' volumes, so the first three ticks can only be sliding the old
  // note: 50, 49, 48. Tick 3 resets to 20 and slides once to 19.
  run.channel(0).volume = 50;
  struct Tick {
    uint8_t flags;
    int32_t period;
    int32_t volume;
  };
  const Tick expected[] = {
      {PitchChanged, 4608, 50},                                          // tick 0: nothing starts
      {PitchChanged, 4608, 49},                                          // the column slides the old note
      {PitchChanged, 4608, 48},
      {PitchChanged | VolumeChanged | PanningChanged | Trigger, 4352, 19},  // reset to 20, the column again
      {PitchChanged, 4352, 18},  // the column slides, the voice is left alone
  };
  for (int t = 0; t < 5; ++t) {
    run.Tick();
    EXPECT_EQ(run.channel(0).updateFlags, expected[t].flags) << "tick " << t;
    EXPECT_EQ(run.channel(0).period, expected[t].period) << "tick " << t;
    EXPECT_EQ(run.channel(0).volume, expected[t].volume) << "tick " << t;
  }

  // With y = 0, or y not below the row's ticks, the note never starts.
  for (uint8_t param : {uint8_t{0xD0}, uint8_t{0xD6}, uint8_t{0xDF}}) {
    SongDesc never = BasicSong(1, 2);
    // At speed 6 the row has ticks 0 to 5, so D6 is the first delay that comes too late. D0 does
    // not mean an undelayed note: it suppresses the note altogether.
    CellAt(never, 0, 0) = Cell{C4, 1, 0, 14, param};
    SongRun r(never);
    for (int t = 0; t < 6; ++t) {
      r.Tick();
      EXPECT_EQ(r.channel(0).updateFlags & Trigger, 0) << std::hex << int{param} << " tick " << t;
    }
  }
}

}  // namespace
}  // namespace xmloop::engine::test
