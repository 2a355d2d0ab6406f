// How the loader reads a well-formed XM file: every field, cell and frame as
// the writer put it, and the format's two refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "module/Loader.h"
#include "module/Module.h"
#include "tests/support/PlayableModule.h"
#include "tests/support/LoadXm.h"
#include "tools/xmwriter/XmWriter.h"

namespace xmloop {
namespace {

using test::LoadXmBytes;
using test::ModulePtr;
using namespace xmwriter;

// Frames are given in the sample's own width: with 8 bits the values run from -128 to 127, and the
// loader later widens them, so a 6 passed here is expected back as 6 * 256. The loop start and
// length count frames, not bytes.
SampleDesc MakeSample(uint8_t bits, std::vector<int16_t> frames, Loop loop = Loop::None, uint32_t loopStart = 0,
                      uint32_t loopLength = 0) {
  SampleDesc sample;
  sample.bits = bits;
  sample.data = std::move(frames);
  sample.loop = loop;
  sample.loopStart = loopStart;
  sample.loopLength = loopLength;
  return sample;
}

InstrumentDesc WithSamples(std::vector<SampleDesc> samples) {
  InstrumentDesc instrument;
  instrument.samples = std::move(samples);
  return instrument;
}

// A song with one empty pattern; tests add what they look at.
SongDesc BaseSong() {
  SongDesc song;
  // Tests that keep two channels rely on this number: the cell of a row and channel sits at row *
  // 2 + channel, and the literal 2 passed to At has to match it.
  song.channels = 2;
  song.patterns.push_back(PatternDesc{});
  return song;
}

// Loads a file that is expected to be good and also puts the result through FindUnplayable, whose
// empty string means nothing was found. It returns a value, so gtest's ASSERT macros can't be used
// here; a failed load is reported but still handed back as null, and each caller needs its own
// ASSERT_NE before dereferencing.
ModulePtr LoadPlayable(const std::vector<uint8_t>& file) {
  LoadError error{};
  ModulePtr module = LoadXmBytes(file, &error);
  EXPECT_NE(module, nullptr) << error.reason;
  if (module != nullptr) {
    EXPECT_EQ(test::FindUnplayable(*module, file.size()), "");
  }
  return module;
}

// Both indexes count from 0 and neither is checked. The reference points into the module, so the
// ModulePtr has to outlive it.
const Sample& SampleOf(const Module& module, int instrument, int slot) {
  return *module.instruments[instrument].samples[static_cast<size_t>(slot)];
}

TEST(LoaderTest, ReadsTheHeaderFields) {
  SongDesc song = BaseSong();
  song.channels = 12;
  song.orders = {0, 1, 1, 0};
  song.restart = 2;
  song.linear = false;
  song.speed = 5;
  song.bpm = 140;
  song.headerSize = 300;  // longer than the fields: the patterns start at 60 + 300
  song.patterns.push_back(PatternDesc{});
  // A row count other than the first pattern's shows that the second header was found, which
  // depends on the oversized header above being skipped in full.
  song.patterns[1].rows = 32;
  const ModulePtr module = LoadPlayable(WriteXm(song));
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module->channelCount, 12);
  EXPECT_EQ(module->songLength, 4);
  EXPECT_EQ(module->restartPosition, 2);
  EXPECT_EQ(module->flags, 0);
  EXPECT_FALSE(IsLinear(*module));
  EXPECT_EQ(module->defaultSpeed, 5);
  EXPECT_EQ(module->defaultBpm, 140);
  EXPECT_EQ(module->orderTable[2], 1);
  EXPECT_EQ(module->patternCount, 2);
  EXPECT_EQ(module->storedPatternCount, 2);
  EXPECT_EQ(module->patterns[1].rowCount, 32);
  EXPECT_EQ(module->position.framesPerTick, 0u);  // the position is left to ResetPosition
}

TEST(LoaderTest, OnlyTheFirstFourBytesIdentifyTheFormat) {
  std::vector<uint8_t> file = WriteXm(BaseSong());
  // Overwrites bytes 4 to 16 and leaves the first four as the writer put them.
  std::memcpy(file.data() + 4, "xxxxxxxxxxxxx", 13);  // the rest of the text is not looked at
  EXPECT_NE(LoadXmBytes(file), nullptr);

  // Two inputs too short to hold the four identifying bytes: nothing at all, and a correct
  // beginning cut after three. Both must be refused with the same reason as a wrong signature.
  std::vector<std::vector<uint8_t>> others = {{}, {'E', 'x', 't'}};
  for (const char* start : {"EXTE", "MThd", "IMPM"}) {
    // Each variant is a copy of the loadable file with only its first four bytes replaced, so
    // nothing else can be the cause of the refusal. "EXTE" shows that the comparison is
    // case-sensitive.
    std::vector<uint8_t> other = file;
    std::memcpy(other.data(), start, 4);
    others.push_back(other);
  }
  for (const std::vector<uint8_t>& other : others) {
    LoadError error{};
    EXPECT_EQ(LoadXmBytes(other, &error), nullptr) << other.size();
    EXPECT_STREQ(error.reason, "not an XM or MOD module (it does not begin with \"Exte\" and has no MOD signature at byte 1080)");
  }
}

TEST(LoaderTest, UnpacksCellsInBothForms) {
  SongDesc song = BaseSong();
  PatternDesc& pattern = song.patterns[0];
  pattern.rows = 4;
  pattern.At(0, 0, 2) = {49, 3, 0x40, 12, 0x20};  // all five: stored unpacked
  pattern.At(0, 1, 2) = {97, 0, 0, 0, 0};         // key off
  pattern.At(1, 0, 2) = {0, 0, 0, 15, 0};         // effect only
  pattern.At(2, 1, 2) = {96, 128, 0, 0, 0x7F};
  Layout layout;
  const std::vector<uint8_t> file = WriteXm(song, &layout);
  const ModulePtr module = LoadPlayable(file);
  ASSERT_NE(module, nullptr);
  const NoteCell* cells = module->patterns[0].cells;
  // Listed row by row, two channels each: At(1, 0, 2) is cell 2 and At(2, 1, 2) is cell 5. The
  // file's key-off note 97 is expected as 255 in memory; cells that were not set are all zeros.
  const NoteCell expected[8] = {{49, 3, 0x40, 12, 0x20}, {255, 0, 0, 0, 0},   {0, 0, 0, 15, 0}, {},
                                {},                      {96, 128, 0, 0, 0x7F}, {},               {}};
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(std::memcmp(&cells[i], &expected[i], sizeof(NoteCell)), 0);
  }
}

TEST(LoaderTest, MaskBytesAndFileValuesOfCells) {
  // Pattern data written by hand: 0x80 is an empty cell of one byte, 0x83
  // carries a note and an instrument; 129 to 255 are no instrument.
  const struct {
    const char* name;
    // Bytes for one row of two channels. With bit 7 set, the first byte is a mask whose bits 0 to
    // 4 announce note, instrument, volume, effect and parameter. So 0x8C is followed by a volume
    // and an effect (0x50, 3), 0x9F by all five, and 0xF0 by a parameter only. Without bit 7 the
    // byte is itself the note and four more follow, as in 10, 255, 0, 0, 0.
    std::vector<uint8_t> packed;
    NoteCell first, second;
  } cases[] = {
      {"empty mask then note and instrument", {0x80, 0x83, 20, 5}, {}, {20, 5, 0, 0, 0}},
      {"instrument 129 is none, 128 stays", {0x82, 129, 0x82, 128}, {}, {0, 128, 0, 0, 0}},
      {"mask bits 5 and 6 are ignored", {0xE0, 0xF0, 0x33}, {}, {0, 0, 0, 0, 0x33}},
      {"instrument 255 unpacked", {10, 255, 0, 0, 0, 0x80}, {10, 0, 0, 0, 0}, {}},
      {"volume and effect", {0x8C, 0x50, 3, 0x9F, 1, 2, 3, 4, 5}, {0, 0, 0x50, 3, 0}, {1, 2, 3, 4, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SongDesc song = BaseSong();
    song.patterns[0].rows = 1;
    Layout layout;
    std::vector<uint8_t> file = WriteXm(song, &layout);
    // The pattern header takes nine bytes, with the packed size in its last two, at offset 7. The
    // song has one pattern and no instruments, so the file can be cut right after that header and
    // the handwritten cells appended; the size must be patched to match, or the loader would not
    // take exactly these bytes as the pattern.
    const size_t header = layout.patterns[0];
    file.erase(file.begin() + static_cast<long>(header + 9), file.end());
    Put16(file, header + 7, static_cast<uint16_t>(c.packed.size()));
    file.insert(file.end(), c.packed.begin(), c.packed.end());
    const ModulePtr module = LoadPlayable(file);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(std::memcmp(&module->patterns[0].cells[0], &c.first, sizeof(NoteCell)), 0);
    EXPECT_EQ(std::memcmp(&module->patterns[0].cells[1], &c.second, sizeof(NoteCell)), 0);
  }
}

TEST(LoaderTest, PatternWithoutDataIsEmptyAndTheNextHeaderFollowsItsNineBytes) {
  SongDesc song = BaseSong();
  song.patterns[0].rows = 20;  // empty: the writer stores it with packed size 0
  PatternDesc second;
  second.rows = 3;
  // Row 2, channel 1 of two channels, which is cell 2 * 2 + 1 = 5 when read back.
  second.At(2, 1, 2).note = 60;
  song.patterns.push_back(second);
  Layout layout;
  const std::vector<uint8_t> file = WriteXm(song, &layout);
  // Checks the writer before the loader: if it stored any cell data for the empty pattern, the
  // rest of the test would not exercise a header directly behind a header.
  ASSERT_EQ(layout.patterns[1], layout.patterns[0] + 9);
  const ModulePtr module = LoadPlayable(file);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module->patterns[0].rowCount, 20);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(module->patterns[0].cells[i].note, 0);
  EXPECT_EQ(module->patterns[1].rowCount, 3);
  EXPECT_EQ(module->patterns[1].cells[5].note, 60);
}

TEST(LoaderTest, PatternsTheOrderTableNamesBeyondTheFileAreEmpty64Rows) {
  SongDesc song = BaseSong();
  song.patterns.resize(8);
  for (PatternDesc& p : song.patterns) p.rows = 16;
  // The highest order is 9, so the module needs 9 + 1 = 10 patterns although the file stores 8.
  // Pattern 8 is not in the orders, but it lies below 9 and has to exist as well.
  song.orders = {0, 9, 3};
  const ModulePtr module = LoadPlayable(WriteXm(song));
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module->patternCount, 10);
  EXPECT_EQ(module->storedPatternCount, 8);
  EXPECT_EQ(module->patterns[7].rowCount, 16);
  for (int p : {8, 9}) {
    EXPECT_EQ(module->patterns[p].rowCount, 64);
    for (int i = 0; i < 64 * 2; ++i) EXPECT_EQ(module->patterns[p].cells[i].note, 0);
  }

  // More stored than played: all are kept.
  song.orders = {1};
  // Here the orders ask for only 1 + 1 = 2 patterns, so the stored count of 8 decides:
  // patternCount is the larger of the two.
  const ModulePtr fewer = LoadPlayable(WriteXm(song));
  ASSERT_NE(fewer, nullptr);
  EXPECT_EQ(fewer->patternCount, 8);
}

TEST(LoaderTest, ReadsInstrumentFields) {
  SongDesc song = BaseSong();
  InstrumentDesc instrument = WithSamples({MakeSample(16, {1, 2, 3}), MakeSample(8, {4})});
  instrument.noteToSample[0] = 1;
  // An entry far beyond the two samples present. The loader is expected to keep it unchanged, so
  // code that uses a noteToSample entry as an index into the 16 slots can't assume it is in range.
  instrument.noteToSample[95] = 200;
  // The points come first as tick and value, then the sustain point, loop start, loop end and
  // flags, as the expectations below read them back.
  instrument.volumeEnvelope = {{{0, 64}, {10, 20}, {30, 0}}, 1, 0, 2, 7};
  instrument.panningEnvelope = {{{0, 0}, {5, 64}}, 0, 0, 1, 5};
  instrument.vibratoType = 3;
  instrument.vibratoSweep = 17;
  instrument.vibratoDepth = 9;
  instrument.vibratoRate = 200;
  instrument.fadeout = 4095;
  song.instruments.push_back(instrument);
  const ModulePtr module = LoadPlayable(WriteXm(song));
  ASSERT_NE(module, nullptr);
  ASSERT_EQ(module->instrumentCount, 1);
  const Instrument& loaded = module->instruments[0];
  EXPECT_EQ(loaded.sampleCount, 2u);
  EXPECT_EQ(loaded.noteToSample[0], 1);
  EXPECT_EQ(loaded.noteToSample[95], 200);
  EXPECT_EQ(loaded.volumePointCount, 3);
  EXPECT_EQ(loaded.volumeEnvelope[1].tick, 10);
  EXPECT_EQ(loaded.volumeEnvelope[1].value, 20);
  EXPECT_EQ(loaded.volumeSustainPoint, 1);
  EXPECT_EQ(loaded.volumeLoopStart, 0);
  EXPECT_EQ(loaded.volumeLoopEnd, 2);
  EXPECT_EQ(loaded.volumeFlags, 7);
  EXPECT_EQ(loaded.panningPointCount, 2);
  EXPECT_EQ(loaded.panningEnvelope[1].value, 64);
  EXPECT_EQ(loaded.panningLoopEnd, 1);
  EXPECT_EQ(loaded.panningFlags, 5);
  EXPECT_EQ(loaded.vibratoType, 3);
  EXPECT_EQ(loaded.vibratoSweep, 17);
  EXPECT_EQ(loaded.vibratoDepth, 9);
  EXPECT_EQ(loaded.vibratoRate, 200);
  EXPECT_EQ(loaded.fadeout, 8190);
  // Unused slots point at the shared emptySample rather than being null, so a slot can be
  // dereferenced without comparing it with sampleCount first.
  for (size_t slot = 2; slot < 16; ++slot) EXPECT_EQ(loaded.samples[slot], &emptySample);
}

// The doubled value is kept modulo 65536: 32769 * 2 = 65538 becomes 2, and 65535 * 2 = 131070
// becomes 65534. A file value with the top bit set therefore loses that bit.
TEST(LoaderTest, FadeoutIsDoubledToSixteenBits) {
  // The first pair has to spell out its type: the other entries are bare braces, from which the
  // list's element type can't be deduced.
  for (const auto& [file, stored] : {std::pair<uint16_t, uint16_t>{4095, 8190}, {32769, 2}, {0, 0}, {65535, 65534}}) {
    SongDesc song = BaseSong();
    InstrumentDesc instrument = WithSamples({MakeSample(8, {1})});
    instrument.fadeout = file;
    song.instruments.push_back(instrument);
    const ModulePtr module = LoadPlayable(WriteXm(song));
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->instruments[0].fadeout, stored) << file;
  }
}

TEST(LoaderTest, EnvelopeFlagsNeedTwoPoints) {
  SongDesc song = BaseSong();
  InstrumentDesc instrument = WithSamples({MakeSample(8, {1})});
  // One point with flags 7 here, and no point with flags 1 below; both must load with flags 0.
  // ReadsInstrumentFields covers the other side, where a panning envelope of exactly two points
  // keeps its 5.
  instrument.volumeEnvelope = {{{0, 64}}, 0, 0, 0, 7};
  instrument.panningEnvelope = {{}, 0, 0, 0, 1};
  song.instruments.push_back(instrument);
  const ModulePtr module = LoadPlayable(WriteXm(song));
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module->instruments[0].volumeFlags, 0);
  EXPECT_EQ(module->instruments[0].panningFlags, 0);
}

TEST(LoaderTest, SampleHeaderFields) {
  SongDesc song = BaseSong();
  SampleDesc sample = MakeSample(16, std::vector<int16_t>(10, 0), Loop::Forward, 2, 5);
  // The values are picked to expose a wrong signedness: finetune -100 read as unsigned would be
  // 156, and panning 250 read as signed would be -6.
  sample.volume = 48;
  sample.finetune = -100;
  sample.panning = 250;
  sample.relativeNote = -24;
  song.instruments.push_back(WithSamples({sample}));
  const ModulePtr module = LoadPlayable(WriteXm(song));
  ASSERT_NE(module, nullptr);
  const Sample& loaded = SampleOf(*module, 0, 0);
  EXPECT_EQ(loaded.length, 10u);  // bytes halved to frames
  EXPECT_EQ(loaded.loopStart, 2u);
  EXPECT_EQ(loaded.loopLength, 5u);
  EXPECT_EQ(loaded.loopKind, kLoopForward);
  EXPECT_EQ(loaded.volume, 48);
  EXPECT_EQ(loaded.finetune, -100);
  EXPECT_EQ(loaded.panning, 250u);
  EXPECT_EQ(loaded.relativeNote, -24);
  EXPECT_EQ(loaded.bits, 16);
}

TEST(LoaderTest, LoopKindsFromTheTypeByte) {
  const struct {
    const char* name;
    uint8_t typeBits;  // the type byte's loop bits
    uint8_t bits;
    // In bytes, as the file stores them, whatever the sample's width. For 16 bits, start 6 and
    // length 9 become frames 3 and 4, the odd byte being dropped; a length of 1 byte halves to 0
    // and so counts as no loop. A sample without a loop reports start 0 and its whole length, not
    // the file's numbers.
    uint32_t loopStartBytes, loopLengthBytes;
    uint8_t kind;
    uint32_t loopStart, loopLength;  // frames, of a 16-frame sample
  } cases[] = {
      {"no loop keeps the whole sample", 0, 8, 4, 4, kLoopNone, 0, 16},
      {"forward", 1, 8, 4, 6, kLoopForward, 4, 6},
      {"ping-pong", 2, 8, 4, 6, kLoopPingPong, 4, 6},
      {"both loop bits make ping-pong", 3, 8, 4, 6, kLoopPingPong, 4, 6},
      {"loop length 0 is no loop", 1, 8, 4, 0, kLoopNone, 0, 16},
      {"16-bit loop of 1 byte is no loop", 1, 16, 4, 1, kLoopNone, 0, 16},
      {"16-bit loop in bytes is halved", 2, 16, 6, 9, kLoopPingPong, 3, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SongDesc song = BaseSong();
    // The sample is written without a loop and its header patched afterwards, which allows
    // combinations such as both loop bits set or an odd byte length in 16-bit data.
    song.instruments.push_back(WithSamples({MakeSample(c.bits, std::vector<int16_t>(16, 1))}));
    Layout layout;
    std::vector<uint8_t> file = WriteXm(song, &layout);
    const size_t header = layout.sampleHeaders[0][0];
    Put32(file, header + 4, c.loopStartBytes);
    Put32(file, header + 8, c.loopLengthBytes);
    // Only the two lowest bits are replaced. The rest of the type byte must survive, as it also
    // carries the sample's width.
    file[header + 14] = static_cast<uint8_t>((file[header + 14] & ~3) | c.typeBits);
    const ModulePtr module = LoadPlayable(file);
    ASSERT_NE(module, nullptr);
    const Sample& sample = SampleOf(*module, 0, 0);
    EXPECT_EQ(sample.loopKind, c.kind);
    EXPECT_EQ(sample.loopStart, c.loopStart);
    EXPECT_EQ(sample.loopLength, c.loopLength);
  }
}

// Each stored value is the difference from the previous one, and the running sum wraps at the
// sample's width. The bytes 16, 16, 240 add up to 16, 32 and 272 - 256 = 16; times 256 that gives
// 4096, 8192, 4096. Likewise 127 plus 1 wraps to -128, which becomes -32768.
TEST(LoaderTest, DecodesDeltasToSixteenBitFrames) {
  const struct {
    const char* name;
    uint8_t bits;
    std::vector<int16_t> written;  // the writer delta-encodes these
    std::vector<int16_t> frames;
  } cases[] = {
      // 8-bit bytes 16, 16, 240 and 127, 1
      {"8-bit deltas", 8, {16, 32, 16}, {4096, 8192, 4096}},
      {"8-bit wrap", 8, {127, -128}, {32512, -32768}},
      {"16-bit", 16, {1000, -1000, 32767, -32768, 0}, {1000, -1000, 32767, -32768, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SongDesc song = BaseSong();
    song.instruments.push_back(WithSamples({MakeSample(c.bits, c.written)}));
    const ModulePtr module = LoadPlayable(WriteXm(song));
    ASSERT_NE(module, nullptr);
    const Sample& sample = SampleOf(*module, 0, 0);
    ASSERT_EQ(sample.length, c.frames.size());
    // Samples stored with 8 bits report 16 as well, because the field describes the frames in
    // memory and not those in the file.
    EXPECT_EQ(sample.bits, 16);
    for (size_t i = 0; i < c.frames.size(); ++i) EXPECT_EQ(sample.data[i], c.frames[i]) << i;
    // These samples have no loop, so the frames just past the end must be silent zeros.
    for (size_t i = c.frames.size(); i < c.frames.size() + 8; ++i) EXPECT_EQ(sample.data[i], 0) << i;
  }
}

// Around a loop lie the frames it goes on with, so that reads a few frames
// either side need no test: after its end, forward its start again,
// ping-pong its last frames backward (turning at the start of a short
// loop), the first of them the guard frame linear interpolation reads;
// before frame 0, zeros (a note's attack has nothing before it, whatever
// its loop); and after the slack the loop's start as met once it repeats,
// for the reads before a loop's start once the voice has wrapped.
TEST(LoaderTest, FramesAroundTheLoopContinueIt) {
  const struct {
    const char* name;
    Loop loop;
    std::vector<int16_t> frames;
    uint32_t loopStart, loopLength;
    // For ping-pong the turning frame is played twice: a loop of 20, 30, 40 goes on with 40, 30,
    // 20 and then 20, 30, 40 again. In the case that ends early, eight loop frames replace frames
    // 2 to 9, while 11 and 12 stay where they were.
    std::vector<int16_t> tail;  // from the loop's end on, then zeros to the slack's end
    // Found by counting back from the loop's start through its repetitions. Forward with three
    // frames, -8 lands on the second one, 30; ping-pong repeats after six (20, 30, 40, 40, 30,
    // 20), so -8 lands on the fifth, also 30.
    std::vector<int16_t> head;  // the loop head, from 8 frames before the loop's start (where given)
  } cases[] = {
      {"forward", Loop::Forward, {10, 20, 30, 40}, 1, 3, {20, 30, 40, 20, 30, 40, 20, 30},
       {30, 40, 20, 30, 40, 20, 30, 40, 20, 30, 40, 20, 30, 40, 20, 30, 40, 20, 30, 40, 20, 30, 40, 20}},
      {"ping-pong", Loop::PingPong, {10, 20, 30, 40}, 1, 3, {40, 30, 20, 20, 30, 40, 40, 30},
       {30, 20, 20, 30, 40, 40, 30, 20, 20, 30, 40, 40, 30, 20, 20, 30, 40, 40, 30, 20, 20, 30, 40, 40}},
      {"forward, one frame", Loop::Forward, {10, 20}, 1, 1, {20, 20, 20, 20, 20, 20, 20, 20}, {}},
      {"ping-pong, two frames", Loop::PingPong, {10, 20, 30}, 1, 2, {30, 20, 20, 30, 30, 20, 20, 30}, {}},
      {"no loop", Loop::None, {10, 20, 30}, 0, 0, {0}, std::vector<int16_t>(24, 0)},
      // A loop that ends before the sample's end: the frames after it, never
      // played, give way to the loop's.
      {"forward from 0, ending early", Loop::Forward, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 0, 2,
       {1, 2, 1, 2, 1, 2, 1, 2, 11, 12}, {}},
      {"ping-pong from 0", Loop::PingPong, {10, 20, 30}, 0, 3, {30, 20, 10, 10, 20, 30, 30, 20}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SongDesc song = BaseSong();
    song.instruments.push_back(WithSamples({MakeSample(16, c.frames, c.loop, c.loopStart, c.loopLength)}));
    const ModulePtr module = LoadPlayable(WriteXm(song));
    ASSERT_NE(module, nullptr);
    const Sample& sample = SampleOf(*module, 0, 0);
    // Negative indexes are valid here: data points at frame 0, with the lead frames stored in
    // front of it.
    for (int i = 1; i <= kSampleLeadFrames; ++i) EXPECT_EQ(sample.data[-i], 0) << -i;
    for (size_t k = 0; k < c.head.size(); ++k) EXPECT_EQ(LoopHead(sample)[k], c.head[k]) << "head " << k;
    // Uses the loaded loop length, not the table's: without a loop the table says 0, but the
    // loader reports the whole sample, which puts the end at its last frame plus one.
    const uint32_t end = c.loopStart + sample.loopLength;
    // Runs to the slack after the sample's length rather than after the loop's end, so that the
    // frames left behind an early loop are checked too.
    for (uint32_t i = end; i < sample.length + kSampleSlackFrames; ++i) {
      EXPECT_EQ(sample.data[i], i - end < c.tail.size() ? c.tail[i - end] : 0) << i;
    }
  }
}

// Within an instrument, all sample headers come first and then all the data in the same order. The
// empty sample in the middle adds no bytes, so the third one's data follows the first one's
// directly, and the second instrument loads correctly only if all of it was consumed.
TEST(LoaderTest, SamplesOfAnInstrumentFollowAllItsSampleHeaders) {
  SongDesc song = BaseSong();
  song.instruments.push_back(WithSamples({MakeSample(8, {5, 6}), MakeSample(16, {}), MakeSample(16, {-7, 8, 9})}));
  song.instruments.push_back(WithSamples({MakeSample(8, {1, 2, 3, 4})}));
  const ModulePtr module = LoadPlayable(WriteXm(song));
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(SampleOf(*module, 0, 0).data[1], 6 * 256);
  EXPECT_EQ(SampleOf(*module, 0, 1).length, 0u);
  // An empty sample has no frame storage at all, so its length must be checked before its data is
  // read.
  EXPECT_EQ(SampleOf(*module, 0, 1).data, nullptr);
  EXPECT_EQ(SampleOf(*module, 0, 2).data[0], -7);
  EXPECT_EQ(SampleOf(*module, 0, 2).data[2], 9);
  EXPECT_EQ(SampleOf(*module, 1, 0).data[3], 4 * 256);
}

// The second instrument is the real probe: if the loader advanced by anything but the declared
// size, it would start reading that header at the wrong byte, and its count or its frame 3 * 256
// would not match.
TEST(LoaderTest, InstrumentWithoutSamplesConsumesExactlyItsHeaderSize) {
  for (uint32_t headerSize : {29u, 33u, 100u, 263u, 1000u}) {
    SongDesc song = BaseSong();
    InstrumentDesc silent;
    silent.headerSize = headerSize;
    song.instruments.push_back(silent);
    song.instruments.push_back(WithSamples({MakeSample(8, {3})}));
    const ModulePtr module = LoadPlayable(WriteXm(song));
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->instruments[0].sampleCount, 0u);
    for (const Sample* slot : module->instruments[0].samples) EXPECT_EQ(slot, &emptySample);
    ASSERT_EQ(module->instruments[1].sampleCount, 1u) << headerSize;
    EXPECT_EQ(SampleOf(*module, 1, 0).data[0], 3 * 256);
  }
}

TEST(LoaderTest, SixteenSamplesLoadSeventeenAreRefused) {
  SongDesc song = BaseSong();
  song.instruments.push_back(WithSamples({MakeSample(8, {1})}));
  song.instruments.push_back(WithSamples({MakeSample(8, {2})}));
  // Index 2 in the array, but "instrument 3" in the expected reason, since the message counts from
  // 1.
  song.instruments.push_back(WithSamples(std::vector<SampleDesc>(16, MakeSample(8, {1, 2}))));
  ModulePtr sixteen = LoadPlayable(WriteXm(song));
  ASSERT_NE(sixteen, nullptr);
  EXPECT_EQ(sixteen->instruments[2].sampleCount, 16u);

  song.instruments[2].samples.push_back(MakeSample(8, {3}));
  const std::vector<uint8_t> file = WriteXm(song);
  LoadError error{};
  EXPECT_EQ(LoadXmBytes(file, &error), nullptr);
  EXPECT_STREQ(error.reason, "instrument 3 declares 17 samples; at most 16 are supported");

  // What stays attached for FreeModule: the patterns, the instrument array
  // and the two complete instruments; the failing one owns nothing. (The
  // sanitizer build's leak check sees that FreeModule releases all of it.)
  SourceState state{};
  state.sourceSize = static_cast<int32_t>(file.size());
  memorySource.open(state, file.data());
  // Loading is done by hand here because LoadXmBytes returns null on failure and leaves no module
  // to look at. A failed LoadModule does not free what it attached, so the caller still has to
  // pass the module to FreeModule.
  Module* module = AllocateModule();
  ASSERT_FALSE(LoadModule(*module, SourceReader{&memorySource, &state}));
  EXPECT_NE(module->patterns, nullptr);
  ASSERT_NE(module->instruments, nullptr);
  EXPECT_EQ(module->instruments[0].sampleCount, 1u);
  EXPECT_EQ(module->instruments[1].samples[0]->data[0], 2 * 256);
  // The count stays 0 although the file declares 17, so the refused number never appears as a
  // count of samples held.
  EXPECT_EQ(module->instruments[2].sampleCount, 0u);
  FreeModule(module);
}

// Several loads at once share nothing: each has its own source state.
TEST(LoaderTest, LoadsOnSeveralThreadsAtOnce) {
  SongDesc song = BaseSong();
  song.instruments.push_back(WithSamples({MakeSample(16, std::vector<int16_t>(5000, 7))}));
  const std::vector<uint8_t> file = WriteXm(song);
  std::vector<std::thread> threads;
  // Sized before any thread starts and never resized, so each thread can add to its own element
  // without a lock.
  std::vector<int> results(6, 0);
  for (size_t t = 0; t < results.size(); ++t) {
    // The file is shared and only read. t is captured by value, because the loop goes on changing
    // its variable while the threads run.
    threads.emplace_back([&file, &results, t] {
      for (int i = 0; i < 20; ++i) {
        const ModulePtr module = LoadXmBytes(file);
        // Frame 4999 is the last of 5000, and it holds 7 only if every delta before it was summed
        // correctly. Successes are counted here and compared on the main thread.
        if (module != nullptr && module->instruments[0].samples[0]->data[4999] == 7) ++results[t];
      }
    });
  }
  // All threads must be joined before results is read: the join makes their writes visible, and a
  // std::thread destroyed while still joinable would end the program.
  for (std::thread& thread : threads) thread.join();
  for (int r : results) EXPECT_EQ(r, 20);
}

}  // namespace
}  // namespace xmloop
