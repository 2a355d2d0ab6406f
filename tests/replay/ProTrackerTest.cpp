// What a MOD plays differently from an XM, one behaviour of doc/mod.md's
// table after another, traced tick by tick on songs made by the MOD writer.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "mixer/Pitch.h"
#include "mixer/Voice.h"
#include "replay/Channel.h"
#include "tests/replay/SongFixture.h"
#include "tools/xmwriter/ModWriter.h"

namespace xmloop::test {
namespace {

using xmwriter::ModCell;
using xmwriter::ModDesc;
using xmwriter::ModSample;

// Periods as a MOD file stores them. The player keeps them four times as fine, so 428 becomes 1712
// in a channel, and expected periods below carry that factor 4.
constexpr uint16_t C2 = 428;  // the model's note 49 (index 48)
constexpr uint16_t B3 = 113;

std::vector<int8_t> Sine(int bytes) {
  std::vector<int8_t> data(static_cast<size_t>(bytes));
  // The amplitude of 100 keeps every rounded value within int8_t.
  for (int i = 0; i < bytes; ++i) data[static_cast<size_t>(i)] = static_cast<int8_t>(std::lround(100 * std::sin(i / 5.0)));
  return data;
}

// One pattern; sample 1 looped whole (2000 bytes, volume 48), sample 2
// without a loop (1000 bytes, volume 32), sample 3 looped from 1000 to
// 2000 (volume 64).
ModDesc ModSong(int channels = 4) {
  ModDesc song;
  song.channels = channels;
  // The signature tells the channel count: M.K. stands for 4 channels, and 8 channels give 8CHN.
  song.signature = channels == 4 ? "M.K." : std::to_string(channels) + "CHN";
  song.patterns.resize(1);
  song.patterns[0].At(0, 0, channels);
  ModSample looped;
  looped.data = Sine(2000);
  looped.volume = 48;
  looped.loopLength = 2000;
  ModSample once;
  once.data = Sine(1000);
  once.volume = 32;
  ModSample tail;
  tail.data = Sine(2000);
  tail.loopStart = 1000;
  tail.loopLength = 1000;
  // Cells count samples from 1, so the order here fixes their numbers: sample 2 is the second
  // entry, and instruments[1] in the loaded module.
  song.samples = {looped, once, tail};
  return song;
}

ModCell& At(ModDesc& song, int row, int channel, int pattern = 0) {
  // Hands out a reference, so tests write cells by assignment. The pattern must exist already; a
  // test that uses more than one resizes patterns first.
  return song.patterns[static_cast<size_t>(pattern)].At(row, channel, song.channels);
}

template <typename Read>
std::vector<int32_t> Trace(const ModDesc& song, int ticks, Read read) {
  // Each trace writes the song out as a MOD and loads it into a new run, so nothing carries over
  // between traces. Values are read after each tick from channel 0 only; at the usual speed of 6,
  // row r covers the indexes 6r to 6r + 5.
  SongRun run(xmwriter::WriteMod(song));
  std::vector<int32_t> values;
  for (int t = 0; t < ticks; ++t) {
    run.Tick();
    values.push_back(read(run.channel(0)));
  }
  return values;
}

// Adds the passing offset of effects such as vibrato to the lasting value, so that a trace shows
// both slides and offsets. Volume does the same.
int32_t Period(const Channel& c) { return c.period + c.periodDelta; }
int32_t Volume(const Channel& c) { return c.volume + c.volumeDelta; }
int32_t Triggered(const Channel& c) { return (c.updateFlags & Trigger) != 0 ? 1 : 0; }

using Ticks = std::vector<int32_t>;

TEST(ProTracker, NotesPlayTheFilesPeriodMovedByTheFinetune) {
  struct Case {
    const char* what;
    uint16_t written;
    int8_t finetune;  // the sample header's nibble
    uint8_t effect;
    uint8_t param;
    int32_t period;
  };
  // The header's finetune is a signed nibble, and one step of it is 16 of the model's units: +1 is
  // 16, and the 8 in E58 means -8, which is -128. The expected shift is a difference of two model
  // periods, added to the file's period.
  const int32_t up = NotePeriod(48, 16) - NotePeriod(48, 0);
  const int32_t down = NotePeriod(48, -128) - NotePeriod(48, 0);
  const Case cases[] = {
      {"C-2 at finetune 0: four times the file's period", C2, 0, 0, 0, 4 * C2},
      {"a period outside the three octaves, as written", 76, 0, 0, 0, 4 * 76},
      {"another, below them", 1000, 0, 0, 0, 4000},
      {"finetune +1 from the header", C2, 1, 0, 0, 4 * C2 + up},
      {"E58 beside the note: finetune -8 for it", C2, 0, 0xE, 0x58, 4 * C2 + down},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModDesc song = ModSong();
    song.samples[0].finetune = c.finetune;
    At(song, 0, 0) = {c.written, 1, c.effect, c.param};
    EXPECT_EQ(Trace(song, 1, Period)[0], c.period);
  }
}

TEST(ProTracker, PeriodsSoundAtThePalAmigasClock) {
  ModDesc song = ModSong();
  At(song, 0, 0) = {C2, 1, 0, 0};
  // Whole-number division: 3546895 / 428 gives 8287 Hz.
  EXPECT_EQ(Trace(song, 1, [](const Channel& c) { return c.voice->frequency; })[0], 3546895 / C2);
}

TEST(ProTracker, SlidesStayWithinProTrackersRange) {
  struct Case {
    const char* what;
    uint16_t written;
    uint8_t effect;
    uint8_t param;
    Ticks periods;
  };
  // A slide moves by four times its parameter on every tick but the row's first. From 480, 108
  // would reach 448 and is held at 452, which is 4 * 113; the lower limit is 4 * 856 = 3424. The
  // range is enforced only when a slide runs, so the note at 304 sounds as written on tick 0, and
  // 304 + 4 is then lifted to 452.
  const Case cases[] = {
      {"portamento up stops at 113", 120, 0x1, 0x08, {480, 452, 452, 452}},
      {"portamento down stops at 856", 850, 0x2, 0x08, {3400, 3424, 3424, 3424}},
      {"fine portamento up", B3, 0xE, 0x1F, {452, 452, 452, 452}},
      {"fine portamento down", 856, 0xE, 0x2F, {3424, 3424, 3424, 3424}},
      {"a slide from a note outside the range lands in it at once", 76, 0x2, 0x01, {304, 452, 456, 460}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModDesc song = ModSong();
    At(song, 0, 0) = {c.written, 1, c.effect, c.param};
    EXPECT_EQ(Trace(song, 4, Period), c.periods);
  }
}

TEST(ProTracker, TonePortamentoReachesATargetOutsideTheRange) {
  ModDesc song = ModSong();
  At(song, 0, 0) = {B3, 1, 0, 0};
  // No sample number, and a speed of FF: a step of 4 * 255 = 1020 covers the whole way at once, so
  // the first sliding tick must stop exactly on the target, 4 * 76 = 304.
  At(song, 1, 0) = {76, 0, 0x3, 0xFF};
  const Ticks periods = Trace(song, 8, Period);
  EXPECT_EQ(periods[6], 452) << "the tone portamento starts from B-3";
  EXPECT_EQ(periods[7], 304) << "and goes below ProTracker's 113";
}

TEST(ProTracker, SlidesRememberNothing) {
  ModDesc song = ModSong();
  At(song, 0, 0) = {C2, 1, 0x1, 0x04};
  At(song, 1, 0) = {0, 0, 0x1, 0x00};
  const Ticks periods = Trace(song, 12, Period);
  // Five of the row's six ticks slide, each by 4 * 4 = 16. In an XM the zero parameter in row 1
  // would repeat that slide.
  EXPECT_EQ(periods[5], 4 * C2 - 5 * 16);
  EXPECT_EQ(periods[11], periods[5]) << "100 slides by 0";

  ModDesc slide = ModSong();
  At(slide, 0, 0) = {C2, 1, 0xA, 0x02};
  At(slide, 1, 0) = {0, 0, 0xA, 0x00};
  At(slide, 2, 0) = {0, 0, 0xE, 0xA3};
  At(slide, 3, 0) = {0, 0, 0xE, 0xA0};
  const Ticks volumes = Trace(slide, 24, Volume);
  // A02 takes 2 off on five ticks, 48 - 10 = 38. EA3 then adds 3 once, on the first tick of row 2,
  // which is index 12.
  EXPECT_EQ(volumes[5], 48 - 10);
  EXPECT_EQ(volumes[11], 38) << "A00 slides by 0";
  EXPECT_EQ(volumes[12], 41);
  EXPECT_EQ(volumes[18], 41) << "EA0 slides by 0";
}

TEST(ProTracker, ASampleNumberWithoutANoteSetsTheVolume) {
  ModDesc song = ModSong();
  At(song, 0, 0) = {C2, 1, 0xC, 0x20};
  At(song, 1, 0) = {0, 1, 0, 0};
  At(song, 2, 0) = {0, 2, 0, 0};
  At(song, 3, 0) = {C2, 0, 0, 0};
  SongRun run(xmwriter::WriteMod(song));
  run.Tick();
  EXPECT_EQ(run.channel(0).volume, 32);
  const Sample* first = run.channel(0).voice->sample;
  // Six ticks lead from the first tick of one row to the first tick of the next, so each block of
  // checks sees a row just started.
  run.Ticks(6);
  EXPECT_EQ(run.channel(0).volume, 48) << "sample 1's volume";
  EXPECT_EQ(run.channel(0).voice->sample, first);
  EXPECT_EQ(run.channel(0).panning, 0) << "the channel keeps its panning";
  run.Ticks(6);
  EXPECT_EQ(run.channel(0).volume, 32) << "sample 2's volume";
  EXPECT_EQ(run.channel(0).voice->sample, first) << "the note sounding goes on with its sample";
  run.Ticks(6);
  EXPECT_EQ(run.channel(0).voice->sample, run.module().instruments[1].samples[0]) << "the next note plays sample 2";
}

TEST(ProTracker, ChannelsPanLeftRightRightLeft) {
  ModDesc song = ModSong(8);
  for (int c = 0; c < 8; ++c) At(song, 0, c) = {C2, 1, 0, 0};
  SongRun run(xmwriter::WriteMod(song));
  run.Tick();
  for (int c = 0; c < 8; ++c) {
    SCOPED_TRACE(c);
    const Voice& voice = *run.channel(c).voice;
    // The sides repeat every four channels: 0 and 3 are left, 1 and 2 right, and so are 4 and 7
    // against 5 and 6.
    const bool left = c % 4 == 0 || c % 4 == 3;
    EXPECT_EQ(voice.panning, left ? 0 : 255);
    EXPECT_EQ(left ? voice.rightVolume : voice.leftVolume, 0) << "hard";
    EXPECT_EQ(left ? voice.leftVolume : voice.rightVolume, voice.volume);
  }
  // 8xx, which the PC trackers writing 6- and 8-channel files use, pans:
  // from 0 to 80 hex in a file whose every 8xx stays within that, from 0 to
  // FF otherwise.
  ModDesc narrow = ModSong();
  At(narrow, 0, 0) = {C2, 1, 0x8, 0x40};
  // A4 is above 80 hex and still leaves the file in the narrow range. Row 5 is never reached by
  // the one tick traced, so the range has to come from the whole file and not from the effects
  // played so far.
  At(narrow, 5, 1) = {0, 0, 0x8, 0xA4};
  // Scaled from 0..80 hex to 0..255: 64 * 255 / 128 gives 127. In the wide file below, the same 40
  // hex is taken as it is, 64.
  EXPECT_EQ(Trace(narrow, 1, [](const Channel& c) { return c.voice->panning; })[0], 0x40 * 255 / 0x80);
  ModDesc wide = narrow;
  At(wide, 5, 1) = {0, 0, 0x8, 0xFF};
  EXPECT_EQ(Trace(wide, 1, [](const Channel& c) { return c.voice->panning; })[0], 0x40);
}

TEST(ProTracker, SpeedBelow32TempoFrom32AndF00PassesBy) {
  struct Case {
    uint8_t param;
    int32_t speed;
    uint32_t framesPerTick;
  };
  // A tick lasts 110250 / tempo frames at 44100 Hz: 882 at the default 125, 3445 at 32 and 432 at
  // 255. 1F is the highest speed and 20 hex the lowest tempo; each leaves the other setting alone,
  // and 00 changes neither.
  const Case cases[] = {{0x1F, 31, 882}, {0x20, 6, 110250 / 32}, {0xFF, 6, 110250 / 255}, {0x00, 6, 882}, {0x01, 1, 882}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.param});
    ModDesc song = ModSong();
    At(song, 0, 0) = {0, 0, 0xF, c.param};
    SongRun run(xmwriter::WriteMod(song));
    run.Tick();
    EXPECT_EQ(run.position().speed, c.speed);
    EXPECT_EQ(run.position().framesPerTick, c.framesPerTick);
  }
}

TEST(ProTracker, ExtendedEffectsOnTheFirstTick) {
  struct Case {
    const char* what;
    ModCell row1;
    Ticks triggers;  // of row 1's six ticks
  };
  const Case cases[] = {
      {"E93 without a note retriggers on ticks 0 and 3", {0, 0, 0xE, 0x93}, {1, 0, 0, 1, 0, 0}},
      {"E93 with a note: the note, then tick 3", {C2, 1, 0xE, 0x93}, {1, 0, 0, 1, 0, 0}},
      {"ED0 plays the note at once", {C2, 1, 0xE, 0xD0}, {1, 0, 0, 0, 0, 0}},
      {"ED2 on tick 2", {C2, 1, 0xE, 0xD2}, {0, 0, 1, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModDesc song = ModSong();
    At(song, 0, 0) = {C2, 1, 0, 0};
    At(song, 1, 0) = c.row1;
    const Ticks triggers = Trace(song, 12, Triggered);
    // The first six ticks belong to row 0, whose own trigger would otherwise be counted.
    EXPECT_EQ(Ticks(triggers.begin() + 6, triggers.end()), c.triggers);
  }
  ModDesc cut = ModSong();
  At(cut, 0, 0) = {C2, 1, 0xE, 0xC0};
  EXPECT_EQ(Trace(cut, 1, Volume)[0], 0) << "EC0 cuts on the first tick";
}

TEST(ProTracker, PatternLoopAndDelayOnOneRow) {
  // Row 1 is delayed by one row's ticks and loops back to row 0 once.
  ModDesc song = ModSong();
  // E60 marks row 0 as the start of the loop that E61 in row 1 goes back to; B00 in row 2 then
  // jumps to the first order.
  At(song, 0, 0) = {C2, 1, 0xE, 0x60};
  At(song, 1, 0) = {0, 0, 0xE, 0x61};
  At(song, 1, 1) = {0, 0, 0xE, 0xE1};
  At(song, 2, 0) = {0, 0, 0xB, 0x00};
  SongRun run(xmwriter::WriteMod(song));
  std::vector<std::pair<int32_t, int32_t>> starts;  // (row, ticks since the previous start)
  int32_t ticks = 0;
  for (int t = 0; t < 70; ++t) {
    // Asked before the tick is played, while the row is read after it, when the position shows the
    // row that has just started.
    const bool rowStart = run.position().tick == 0;
    run.Tick();
    ++ticks;
    if (rowStart) {
      starts.emplace_back(run.position().row, ticks);
      ticks = 0;
    }
  }
  // Each count includes the tick that starts the row, so the very first is 1. Row 1 takes 12 ticks
  // on both passes, its own 6 and the delay's 6, and only the first pass goes back to row 0.
  const std::vector<std::pair<int32_t, int32_t>> expected = {{0, 1}, {1, 6}, {0, 12}, {1, 6}, {2, 12}, {0, 6}};
  // 70 ticks reach beyond the six starts of interest, which take 43; the rest is cut off.
  starts.resize(expected.size());
  EXPECT_EQ(starts, expected);
}

TEST(ProTracker, SampleOffsetBeyondTheEnd) {
  struct Case {
    const char* what;
    uint8_t sample;
    uint8_t param;
    bool silent;
    int32_t position;
  };
  // The parameter counts 256 bytes: 02 is 512, inside the 1000 bytes of sample 2; 04 is 1024, past
  // its end; 10 hex is 4096, past the 2000 bytes of sample 3.
  const Case cases[] = {
      {"within the sample", 2, 0x02, false, 512},
      {"beyond a sample without a loop: silent", 2, 0x04, true, 0},
      {"beyond a looped sample: from its loop's start", 3, 0x10, false, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModDesc song = ModSong();
    At(song, 0, 0) = {C2, c.sample, 0x9, c.param};
    SongRun run(xmwriter::WriteMod(song));
    run.Tick();
    const Voice& voice = *run.channel(0).voice;
    if (c.silent) {
      // Silence is recognised by address: the voice points at the shared emptySample instead of a
      // sample of the module.
      EXPECT_EQ(voice.sample, &emptySample);
    } else {
      EXPECT_EQ(voice.sample, run.module().instruments[c.sample - 1].samples[0]);
      EXPECT_EQ(voice.position, c.position);
    }
  }
}

TEST(ProTracker, VibratoTremoloAndArpeggioDepths) {
  // Vibrato 48: none on a row's first tick; the first half of the cycle
  // lowers the pitch; ProTracker's sine (97 at 4, 180 at 8, 235 at 20).
  ModDesc vibrato = ModSong();
  At(vibrato, 0, 0) = {C2, 1, 0x4, 0x48};
  At(vibrato, 1, 0) = {0, 0, 0x4, 0x00};
  const Ticks deltas = Trace(vibrato, 8, [](const Channel& c) { return c.periodDelta; });
  // The position moves by 4 per sliding tick and the depth is 8: (8 * 97) >> 7 = 6, times 4 is 24.
  // Row 1 has parameter 00, yet index 7 continues at position 20 with the same depth, so vibrato
  // keeps its parameter and its place across rows.
  const Ticks expected{0, 0, 24, 44, 4 * ((8 * 235) >> 7), 4 * ((8 * 255) >> 7), 0, 4 * ((8 * 235) >> 7)};
  EXPECT_EQ(deltas, expected);

  // Tremolo 8F on volume 32: ProTracker's sine, capped at 64; the offset
  // ends with the effect.
  ModDesc tremolo = ModSong();
  At(tremolo, 0, 0) = {C2, 1, 0xC, 0x20};
  At(tremolo, 1, 0) = {0, 0, 0x7, 0x4F};
  const Ticks volumes = Trace(tremolo, 14, Volume);
  // Starts at row 1. The depth is 15: (15 * 97) >> 6 = 22 gives 54, and the next step, 32 + 42 =
  // 74, is capped at 64. Row 2 has no effect, so the last two ticks are back at 32.
  EXPECT_EQ(Ticks(volumes.begin() + 6, volumes.end()), (Ticks{32, 32, 32 + ((15 * 97) >> 6), 64, 64, 64, 32, 32}));

  // Arpeggio 037 from C-2: D#-2 and G-2 of ProTracker's table (360, 285).
  ModDesc arpeggio = ModSong();
  At(arpeggio, 0, 0) = {C2, 1, 0x0, 0x37};
  // The ticks cycle through the note, 3 semitones up and 7 up, and tick 3 is the note again.
  EXPECT_EQ(Trace(arpeggio, 4, Period), (Ticks{4 * C2, 4 * 360, 4 * 285, 4 * C2}));
  // From B-3 it stays at the table's top.
  At(arpeggio, 0, 0) = {B3, 1, 0x0, 0x37};
  EXPECT_EQ(Trace(arpeggio, 3, Period), (Ticks{452, 452, 452}));
}

TEST(ProTracker, SetVolumeStopsAt64) {
  ModDesc song = ModSong();
  At(song, 0, 0) = {C2, 1, 0xC, 0x50};
  EXPECT_EQ(Trace(song, 1, Volume)[0], 64);
}

TEST(ProTracker, TheSongGoesOnAtTheRestartByte) {
  ModDesc song = ModSong();
  song.patterns.resize(3);
  // Speed 1 makes a pattern of 64 rows last 64 ticks, so row 0 is seen exactly once per pattern.
  for (int p = 0; p < 3; ++p) At(song, 0, 0, p) = {C2, 1, 0xF, 0x01};  // speed 1
  song.orders = {0, 1, 2};
  song.restart = 1;
  SongRun run(xmwriter::WriteMod(song));
  std::vector<int32_t> orders;
  // Long enough for five patterns: the three orders, then orders 1 and 2 again after the restart.
  for (int t = 0; t < 5 * 64; ++t) {
    run.Tick();
    if (run.position().row == 0) orders.push_back(run.position().order);
  }
  EXPECT_EQ(orders, (std::vector<int32_t>{0, 1, 2, 1, 2}));
}

}  // namespace
}  // namespace xmloop::test
