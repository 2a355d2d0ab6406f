// The first tick of a row: notes and periods, instruments, the volume
// column, key-off and the first-tick effects, looked at channel by channel.
#include <gtest/gtest.h>

#include <functional>

#include "replay/RowStart.h"
#include "tests/replay/SongFixture.h"

namespace xmloop::engine::test {
namespace {

using xmwriter::Cell;
using xmwriter::SongDesc;

constexpr uint8_t C4 = 49;  // note 49, noteIndex 48
// Note 53 has noteIndex 52, so its linear period is 7680 - 64 * 52 = 4352, the value the
// portamento and note-delay tests look for.
constexpr uint8_t E4 = 53;
// The value just above the 96 playable notes of the XM format; it releases the key and starts no
// note.
constexpr uint8_t KeyOff = 97;

// BasicSong with instrument 2: sample volume 32, panning 40.
SongDesc TwoInstrumentSong(int channels = 1, int rows = 8) {
  SongDesc song = BasicSong(channels, rows);
  song.instruments.push_back(song.instruments[0]);
  // Volume and panning differ from instrument 1's 64 and 128, so a test can tell from the channel
  // which sample it was reset from.
  song.instruments[1].samples[0].volume = 32;
  song.instruments[1].samples[0].panning = 40;
  return song;
}

// The linear period is 7680 - 64 * realNote - finetune / 2, with the division rounding toward
// zero: finetune 127 takes 63 from 4608 and gives 4545. In the wrapping case noteIndex 0 plus -12
// becomes 244 in a uint8_t, and the period comes out as -7936 without being limited. In Amiga mode
// twelve notes up halve the period, from 1712 to 856.
TEST(RowStartTest, NoteGivesItsPeriodInBothModes) {
  struct Case {
    const char* what;
    bool linear;
    uint8_t note;
    int8_t relativeNote;
    int8_t finetune;
    uint8_t realNote;
    int32_t period;
  };
  const std::vector<Case> cases = {
      {"C-4 linear", true, C4, 0, 0, 48, 4608},
      {"finetune -3 truncates to -1", true, C4, 0, -3, 48, 4609},
      {"finetune 127", true, C4, 0, 127, 48, 4545},
      {"relative note -12 wraps modulo 256", true, 1, -12, 0, 244, 7680 - 64 * 244},
      {"relative note +12", true, C4, 12, 0, 60, 3840},
      {"C-4 Amiga", false, C4, 0, 0, 48, 1712},
      {"C-5 Amiga", false, 61, 0, 0, 60, 856},
  };
  for (const Case& c : cases) {
    SongDesc song = BasicSong(1, 4);
    song.linear = c.linear;
    InstrumentOf(song).samples[0].relativeNote = c.relativeNote;
    InstrumentOf(song).samples[0].finetune = c.finetune;
    CellAt(song, 0, 0) = Cell{c.note, 1, 0, 0, 0};
    SongRun run(song);
    run.Tick();
    const Channel& ch = run.channel(0);
    EXPECT_EQ(ch.noteIndex, c.note - 1) << c.what;
    EXPECT_EQ(ch.instrumentIndex, 0) << c.what;
    EXPECT_EQ(ch.realNote, c.realNote) << c.what;
    // notePeriod is what the tuned note gives, period is what the channel has reached. A plain
    // note sets both to the same value; the portamento and note-delay tests show them apart.
    EXPECT_EQ(ch.notePeriod, c.period) << c.what;
    EXPECT_EQ(ch.period, c.period) << c.what;
    // The flags are compared whole, not through a mask: a new note with an instrument number
    // raises these four and no others.
    EXPECT_EQ(ch.updateFlags, Trigger | PitchChanged | VolumeChanged | PanningChanged) << c.what;
  }
}

// The trigger does not depend on an instrument number, but volume, fade-out and envelope output
// do, and they are still 0 here. At speed 6 the seventh tick is the first of row 1, where
// instrument 1 brings in volume 64, the full fade-out 65536 and the neutral envelope outputs 64
// and 32.
TEST(RowStartTest, NotesWithoutAnInstrumentNumberStaySilentUntilOneComes) {
  SongDesc song = BasicSong(1, 4);
  CellAt(song, 0, 0) = Cell{C4, 0, 0, 0, 0};
  CellAt(song, 1, 0) = Cell{E4, 1, 0, 0, 0};
  SongRun run(song);
  run.Tick();
  EXPECT_EQ(run.channel(0).updateFlags & Trigger, Trigger);
  EXPECT_EQ(run.channel(0).volume, 0);
  EXPECT_EQ(run.channel(0).fadeoutVolume, 0);
  EXPECT_EQ(run.channel(0).volumeEnvelopeState.output, 0);
  run.Ticks(6);
  EXPECT_EQ(run.channel(0).volume, 64);
  EXPECT_EQ(run.channel(0).fadeoutVolume, 65536);
  EXPECT_EQ(run.channel(0).volumeEnvelopeState.output, 64);
  EXPECT_EQ(run.channel(0).panningEnvelopeState.output, 32);
}

TEST(RowStartTest, ChannelsAtOrAboveTheSongsCountAreNeverTouched) {
  SongDesc song = BasicSong(4, 4);
  // Channel 3 is the last one of a four-channel song, so the upper edge of the played range is
  // covered along with the channels beyond it.
  CellAt(song, 0, 3) = Cell{C4, 1, 0, 0, 0};
  SongRun run(song);
  run.Ticks(12);
  EXPECT_NE(run.channel(3).voice, nullptr);
  EXPECT_EQ(run.channel(3).period, 4608);
  // Twelve ticks, two whole rows, must leave these channels at their zero values. Code that walks
  // the channels has to stop at the song's count, not at kMaxChannels.
  for (int c = 4; c < kMaxChannels; ++c) {
    EXPECT_EQ(run.channel(c).voice, nullptr) << c;
    EXPECT_EQ(run.channel(c).updateFlags, 0) << c;
    EXPECT_EQ(run.channel(c).autoVibratoSweep, 0) << c;
  }
}

// Row 1 has both a new note and instrument 2, and the seventh tick is its first. The note only
// fills realNote, notePeriod and portaTarget; period stays at 4608 because the slide has not moved
// yet on this tick. Volume 64 can come only from instrument 1's sample: row 0's column had set 32,
// and instrument 2's sample also has 32.
TEST(RowStartTest, TonePortamentoTakesTheNewNoteAsItsTargetOnly) {
  SongDesc song = TwoInstrumentSong();
  CellAt(song, 0, 0) = Cell{C4, 1, 0x30, 0, 0};
  CellAt(song, 1, 0) = Cell{E4, 2, 0, 3, 0x10};
  SongRun run(song);
  run.Ticks(7);
  const Channel& ch = run.channel(0);
  EXPECT_EQ(ch.noteIndex, 48);
  EXPECT_EQ(ch.instrumentIndex, 0) << "the instrument number does not change the instrument";
  EXPECT_EQ(ch.period, 4608);
  EXPECT_EQ(ch.realNote, 52);
  EXPECT_EQ(ch.notePeriod, 4352);
  EXPECT_EQ(ch.portaTarget, 4352);
  EXPECT_EQ(ch.portaSpeed, 0x10);
  EXPECT_EQ(ch.volume, 64) << "ResetInstrumentState ran on instrument 1's sample";
  EXPECT_EQ(ch.updateFlags & (Trigger | PitchChanged), PitchChanged) << "no trigger; the auto-vibrato sets PitchChanged";
}

// Bytes 0x10 to 0x50 set the volume to the byte minus 0x10, while 0x05 and 0x51 lie just outside
// and leave the sample's 40. Volume slides stop at 64: 0x7F gives 55, then 64 instead of 70.
// Panning slides are not limited here, so 250 goes to 260 and 270, and 2 goes to -1 and -4; the
// field has to be signed and wider than a byte.
TEST(RowStartTest, VolumeColumn) {
  struct Case {
    uint8_t volumeByte;
    uint32_t samplePanning;
    int32_t volumeTick0;
    int32_t volumeTick1;
    int32_t panningTick0;
    int32_t panningTick1;
  };
  const std::vector<Case> cases = {
      {0x10, 128, 0, 0, 128, 128},    {0x30, 128, 32, 32, 128, 128},  {0x50, 128, 64, 64, 128, 128},
      {0x51, 128, 40, 40, 128, 128},  {0x65, 128, 35, 30, 128, 128},  {0x6F, 128, 25, 10, 128, 128},
      {0x75, 128, 45, 50, 128, 128},  {0x7F, 128, 55, 64, 128, 128},  {0x85, 128, 35, 35, 128, 128},
      {0x95, 128, 45, 45, 128, 128},  {0xC8, 128, 40, 40, 128, 128},  {0xC3, 128, 40, 40, 48, 48},
      {0xD5, 128, 40, 40, 123, 118},  {0xE5, 128, 40, 40, 133, 138},  {0xEA, 250, 40, 40, 260, 270},
      {0xD3, 2, 40, 40, -1, -4},      {0x05, 128, 40, 40, 128, 128},
  };
  for (const Case& c : cases) {
    SongDesc song = BasicSong(1, 4);
    InstrumentOf(song).samples[0].volume = 40;
    InstrumentOf(song).samples[0].panning = static_cast<uint8_t>(c.samplePanning);
    CellAt(song, 0, 0) = Cell{C4, 1, c.volumeByte, 0, 0};
    SongRun run(song);
    run.Tick();
    EXPECT_EQ(run.channel(0).volume, c.volumeTick0) << std::hex << int{c.volumeByte};
    EXPECT_EQ(run.channel(0).panning, c.panningTick0) << std::hex << int{c.volumeByte};
    // The second tick tells the plain slides from the fine ones: 0x65 goes from 40 to 35 and on to
    // 30, while 0x85 reaches 35 and stays there.
    run.Tick();
    EXPECT_EQ(run.channel(0).volume, c.volumeTick1) << std::hex << int{c.volumeByte};
    EXPECT_EQ(run.channel(0).panning, c.panningTick1) << std::hex << int{c.volumeByte};
  }
}

// The column's portamento speed is the low nibble times 16, so 0xF2 gives 32. Unlike effect 3, it
// is handled after the note has set its period: the channel already stands on its target 4352, yet
// the note does not trigger.
TEST(RowStartTest, VolumeColumnVibratoAndTonePortamento) {
  SongDesc song = BasicSong(1, 4);
  CellAt(song, 0, 0) = Cell{C4, 1, 0, 0, 0};
  CellAt(song, 1, 0) = Cell{E4, 0, 0xF2, 0, 0};  // tone portamento 32 with a note
  CellAt(song, 2, 0) = Cell{0, 0, 0xA0, 0, 0};   // vibrato speed 0, also when 0
  SongRun run(song);
  run.Ticks(7);
  const Channel& ch = run.channel(0);
  EXPECT_EQ(ch.portaSpeed, 32);
  EXPECT_EQ(ch.portaTarget, 4352);
  EXPECT_EQ(ch.period, 4352) << "the note's period was set before the column's portamento";
  EXPECT_EQ(ch.updateFlags & Trigger, 0);
  // Set by hand to a value that is not 0, so that the 0 after row 2 proves that 0xA0 writes the
  // speed and does not keep the old one.
  run.channel(0).vibratoSpeed = 9;
  run.Ticks(6);
  EXPECT_EQ(run.channel(0).vibratoSpeed, 0);
}

// Without a volume envelope the release silences the channel at once through an envelope output of
// 0, although the fade-out has only begun. With an envelope the output keeps following its points
// and the fade-out does the fading.
TEST(RowStartTest, KeyOff) {
  struct Case {
    const char* what;
    Cell cell;
    bool volumeEnvelope;
    int32_t envelopeOutput;
  };
  const std::vector<Case> cases = {
      {"key-off note with an instrument: the reset runs first", {KeyOff, 1, 0, 0, 0}, false, 0},
      {"key-off effect with parameter 5 acts at once", {0, 0, 0, 20, 5}, false, 0},
      {"with a volume envelope the envelope goes on", {KeyOff, 1, 0, 0, 0}, true, 64},
  };
  for (const Case& c : cases) {
    SongDesc song = BasicSong(1, 4);
    InstrumentOf(song).fadeout = 100;
    // Both points have the value 64, so the expected output does not depend on how far the
    // envelope has run.
    if (c.volumeEnvelope) InstrumentOf(song).volumeEnvelope = {{{0, 64}, {10, 64}}, 0, 0, 0, 1};
    CellAt(song, 0, 0) = Cell{C4, 1, 0, 0, 0};
    CellAt(song, 1, 0) = c.cell;
    SongRun run(song);
    run.Ticks(7);
    const Channel& ch = run.channel(0);
    EXPECT_EQ(ch.keyReleased, 1) << c.what;
    // One step takes twice the instrument's fadeout, 2 * 100. Exactly one step also shows that the
    // held note of row 0 did not fade.
    EXPECT_EQ(ch.fadeoutVolume, 65536 - 200) << c.what << ": the fade-out starts on the tick of the release";
    EXPECT_EQ(ch.volumeEnvelopeState.output, c.envelopeOutput) << c.what;
    EXPECT_EQ(ch.updateFlags & Trigger, 0) << c.what;
  }
}

// The parameter counts 256 frames, so 0x08 is offset 0x800. An offset that reaches the sample's
// end replaces the trigger by OffsetPastEnd, so the note does not start.
TEST(RowStartTest, SampleOffset) {
  SongDesc song = BasicSong(1, 8);
  CellAt(song, 0, 0) = Cell{C4, 1, 0, 9, 0x10};  // 4096: at the sample's end
  CellAt(song, 1, 0) = Cell{0, 0, 0, 9, 0x08};   // no note: stays in the voice
  CellAt(song, 2, 0) = Cell{0, 0, 0, 9, 0x00};   // the memory
  SongRun run(song);
  run.Tick();
  EXPECT_EQ(run.channel(0).updateFlags & (Trigger | OffsetPastEnd), OffsetPastEnd);
  EXPECT_EQ(run.channel(0).sampleOffset, 0x10);
  run.Ticks(6);
  EXPECT_EQ(run.channel(0).updateFlags & (Trigger | OffsetPastEnd), 0);
  EXPECT_EQ(run.channel(0).voice->startOffset, 0x800u);
  // Cleared so that 0x800 after the next row can only come from the effect writing it again out of
  // its memory, sampleOffset.
  run.channel(0).voice->startOffset = 0;
  run.Ticks(6);
  EXPECT_EQ(run.channel(0).voice->startOffset, 0x800u);
}

// The cell under test stands alone in row 1, so each result starts from the sample's volume 40 and
// panning 128: EA with 15 gives 55, EB with 15 gives 25. Effect C is not limited to 64 in the
// channel's volume. P changes no panning yet on the first tick, only the flag.
TEST(RowStartTest, VolumeAndPanningEffects) {
  struct Case {
    const char* what;
    Cell cell;
    int32_t volume;
    int32_t panning;
    uint8_t flags;
  };
  const std::vector<Case> cases = {
      {"C80 sets volume 128", {0, 0, 0, 12, 0x80}, 128, 128, VolumeChanged},
      {"CFF sets volume 255", {0, 0, 0, 12, 0xFF}, 255, 128, VolumeChanged},
      {"8 sets panning", {0, 0, 0, 8, 0x20}, 40, 0x20, PanningChanged},
      {"E8 sets panning 16 x y", {0, 0, 0, 14, 0x8F}, 40, 240, PanningChanged},
      {"EA fine volume up, at most 64", {0, 0, 0, 14, 0xAF}, 55, 128, VolumeChanged},
      {"EB fine volume down, at least 0", {0, 0, 0, 14, 0xBF}, 25, 128, VolumeChanged},
      {"P sets PanningChanged only with a parameter", {0, 0, 0, 25, 0x10}, 40, 128, PanningChanged},
  };
  for (const Case& c : cases) {
    SongDesc song = BasicSong(1, 4);
    InstrumentOf(song).samples[0].volume = 40;
    CellAt(song, 0, 0) = Cell{C4, 1, 0, 0, 0};
    CellAt(song, 1, 0) = c.cell;
    SongRun run(song);
    run.Ticks(7);
    EXPECT_EQ(run.channel(0).volume, c.volume) << c.what;
    EXPECT_EQ(run.channel(0).panning, c.panning) << c.what;
    // Masked with the expected flags, so other flags raised on the same tick do not matter.
    EXPECT_EQ(run.channel(0).updateFlags & c.flags, c.flags) << c.what;
  }
}

// Each effect gets two rows, first with a value and then with parameter 0. The effects keep
// separate memories, so all of them can be checked once at the end of the 16 rows. The global
// volume slide is kept in the song position, not in the channel.
TEST(RowStartTest, MemoriesKeepTheirValueOnAZeroParameter) {
  SongDesc song = BasicSong(1, 16);
  const Cell row0[] = {{0, 0, 0, 1, 0x11}, {0, 0, 0, 2, 0x22}, {0, 0, 0, 10, 0x33}, {0, 0, 0, 4, 0x45},
                       {0, 0, 0, 7, 0x67}, {0, 0, 0, 25, 0x89}, {0, 0, 0, 27, 0xAB}, {0, 0, 0, 17, 0xCD}};
  for (int i = 0; i < 8; ++i) {
    CellAt(song, 2 * i, 0) = row0[i];
    Cell again = row0[i];
    again.param = 0;
    CellAt(song, 2 * i + 1, 0) = again;
  }
  SongRun run(song);
  run.Ticks(6 * 16);
  const Channel& ch = run.channel(0);
  EXPECT_EQ(ch.portaUpSpeed, 0x11);
  EXPECT_EQ(ch.portaDownSpeed, 0x22);
  EXPECT_EQ(ch.volumeSlide, 0x33);
  EXPECT_EQ(ch.vibratoSpeed, 4);
  EXPECT_EQ(ch.vibratoDepth, 5);
  EXPECT_EQ(ch.tremoloSpeed, 6);
  EXPECT_EQ(ch.tremoloDepth, 7);
  EXPECT_EQ(ch.panningSlide, 0x89);
  EXPECT_EQ(ch.retrigVolume, 0xA);
  EXPECT_EQ(ch.retrigInterval, 0xB);
  EXPECT_EQ(run.position().globalVolumeSlide, 0xCD);

  // Multi retrigger takes both nibbles, even a zero one; vibrato keeps each.
  SongDesc nibbles = BasicSong(1, 4);
  CellAt(nibbles, 0, 0) = Cell{0, 0, 0, 27, 0xAB};
  CellAt(nibbles, 1, 0) = Cell{0, 0, 0, 27, 0x03};
  CellAt(nibbles, 2, 0) = Cell{0, 0, 0, 4, 0x45};
  CellAt(nibbles, 3, 0) = Cell{0, 0, 0, 4, 0x07};
  SongRun second(nibbles);
  second.Ticks(24);
  EXPECT_EQ(second.channel(0).retrigVolume, 0);
  EXPECT_EQ(second.channel(0).retrigInterval, 3);
  EXPECT_EQ(second.channel(0).vibratoSpeed, 4);
  EXPECT_EQ(second.channel(0).vibratoDepth, 7);
}

// Thirteen ticks end on the first tick of row 2, so each slide has acted twice, the second time
// from memory: E1 with 3 moves 4 * 3 = 12 per row, 24 in all, while X1 with 3 moves 3 per row, 6
// in all.
TEST(RowStartTest, FinePortamentosHaveNoLimit) {
  struct Case {
    const char* what;
    Cell first;
    Cell again;
    int32_t period;
  };
  const std::vector<Case> cases = {
      {"E1 up by 4 x y, then its memory", {0, 0, 0, 14, 0x13}, {0, 0, 0, 14, 0x10}, 4608 - 24},
      {"E2 down by 4 x y, then its memory", {0, 0, 0, 14, 0x25}, {0, 0, 0, 14, 0x20}, 4608 + 40},
      {"X1 up by y, then its memory", {0, 0, 0, 33, 0x13}, {0, 0, 0, 33, 0x10}, 4608 - 6},
      {"X2 down by y, then its memory", {0, 0, 0, 33, 0x25}, {0, 0, 0, 33, 0x20}, 4608 + 10},
      {"X with another x does nothing", {0, 0, 0, 33, 0x35}, {0, 0, 0, 33, 0x05}, 4608},
  };
  for (const Case& c : cases) {
    SongDesc song = BasicSong(1, 4);
    CellAt(song, 0, 0) = Cell{C4, 1, 0, 0, 0};
    CellAt(song, 1, 0) = c.first;
    CellAt(song, 2, 0) = c.again;
    SongRun run(song);
    run.Ticks(13);
    EXPECT_EQ(run.channel(0).period, c.period) << c.what;
  }
  // Far below 0 and far up: the period saturates instead of overflowing.
  SongDesc song = BasicSong(1, 1);
  CellAt(song, 0, 0) = Cell{0, 0, 0, 14, 0x1F};
  SongRun run(song);
  run.Tick();
  // Placed 10 above the lower limit, while each start of the single row moves the period by 4 * 15
  // = 60. The next 12 ticks hold two row starts: the first is cut off at the limit, the second
  // must stay there.
  run.channel(0).period = -(1 << 30) + 10;
  run.Ticks(12);
  EXPECT_EQ(run.channel(0).period, -(1 << 30));
}

// While the tremolo runs, its offset is held in volumeDelta beside the volume. On the next row's
// first tick it becomes part of the volume if the effect has ended, 32 + 32 = 64; if the tremolo
// goes on, the volume stays at 32.
TEST(RowStartTest, TremoloOffsetStaysInTheVolumeWhenTheTremoloEnds) {
  auto run = [](uint8_t nextEffect) {
    SongDesc song = BasicSong(1, 4);
    CellAt(song, 0, 0) = Cell{C4, 1, 0x30, 7, 0x4F};  // speed 4, depth 15, volume 32
    CellAt(song, 1, 0) = Cell{0, 0, 0, nextEffect, 0};
    SongRun r(song);
    r.Ticks(6);
    EXPECT_EQ(r.channel(0).volumeDelta, 32) << "position 16 gives 60, limited to 64 - 32";
    r.Tick();
    return r.channel(0).volume;
  };
  EXPECT_EQ(run(0), 64);
  EXPECT_EQ(run(7), 32);
}

// The high nibble plus one is the number of sounding ticks, the low nibble plus one the silent
// ones: 0x21 gives 3 and 2, so tick 5 begins the cycle again. Silence is a volumeDelta of minus
// the whole volume, which leaves the volume itself as it was. Parameter 0 with nothing in memory
// is a case of its own, not one tick on and one off.
TEST(RowStartTest, Tremor) {
  struct Case {
    const char* what;
    uint8_t param;
    std::vector<int32_t> volumeDeltas;  // ticks 0 to 5
  };
  const std::vector<Case> cases = {
      {"never given: silent on every tick", 0x00, {-40, -40, -40, -40, -40, -40}},
      {"3 on, 2 off", 0x21, {0, 0, 0, -40, -40, 0}},
      {"2 on, 1 off", 0x10, {0, 0, -40, 0, 0, -40}},
  };
  for (const Case& c : cases) {
    SongDesc song = BasicSong(1, 4);
    InstrumentOf(song).samples[0].volume = 40;
    CellAt(song, 0, 0) = Cell{C4, 1, 0, 29, c.param};
    SongRun run(song);
    for (int t = 0; t < 6; ++t) {
      run.Tick();
      EXPECT_EQ(run.channel(0).volumeDelta, c.volumeDeltas[static_cast<size_t>(t)]) << c.what << " tick " << t;
      EXPECT_NE(run.channel(0).updateFlags & VolumeChanged, 0) << c.what;
    }
  }
}

TEST(RowStartTest, GlobalVolumeIsAtMost64) {
  // The first element names its type because the type of the list is deduced from it; the plain
  // braces after it could not supply one.
  for (const auto& [param, expected] : {std::pair<uint8_t, int32_t>{0x50, 64}, {0x40, 64}, {0x20, 32}, {0, 0}}) {
    SongDesc song = BasicSong(2, 4);
    CellAt(song, 0, 1) = Cell{0, 0, 0, 16, param};
    SongRun run(song);
    run.Tick();
    EXPECT_EQ(run.position().globalVolume, expected) << int{param};
    EXPECT_NE(run.channel(1).updateFlags & VolumeChanged, 0);
  }
}

// On the first tick of the delayed row only notePeriod takes the new note. Volume stays at 0x20 -
// 0x10 = 16 and not the column's 32, and panning stays at 128 and not instrument 2's 40.
TEST(RowStartTest, NoteDelayKeepsTheChannelAsItWasOnTheFirstTick) {
  SongDesc song = TwoInstrumentSong();
  CellAt(song, 0, 0) = Cell{C4, 1, 0x20, 0, 0};
  CellAt(song, 1, 0) = Cell{E4, 2, 0x30, 14, 0xD3};
  SongRun run(song);
  run.Ticks(7);
  const Channel& ch = run.channel(0);
  EXPECT_EQ(ch.volume, 16);
  EXPECT_EQ(ch.period, 4608);
  EXPECT_EQ(ch.panning, 128);
  EXPECT_EQ(ch.notePeriod, 4352);
  EXPECT_EQ(ch.updateFlags & (Trigger | VolumeChanged | PanningChanged), 0);
}

// The effect stores its nibble, 15, in the module's sample and not in the channel. The next note
// on that sample therefore gets 4608 - 15 / 2 = 4601, with the division cut to 7.
TEST(RowStartTest, SetFinetuneChangesTheSampleForLaterNotes) {
  SongDesc song = BasicSong(1, 4);
  CellAt(song, 0, 0) = Cell{C4, 1, 0, 14, 0x5F};
  CellAt(song, 1, 0) = Cell{C4, 1, 0, 0, 0};
  // On a channel whose instrument is missing, the shared empty sample.
  CellAt(song, 2, 0) = Cell{C4, 9, 0, 14, 0x57};
  SongRun run(song);
  run.Tick();
  EXPECT_EQ(run.module().instruments[0].samples[0]->finetune, 15);
  EXPECT_EQ(run.channel(0).period, 4608) << "the note of the row was tuned before the effect";
  run.Ticks(6);
  EXPECT_EQ(run.channel(0).period, 4608 - 7);
  run.Ticks(6);
  // The empty sample is shared, so a finetune written there would outlive this song; the effect
  // must leave it at 0.
  EXPECT_EQ(emptySample.finetune, 0);
}

}  // namespace
}  // namespace xmloop::engine::test
