// MOD files: every signature of the family opens with its channels, content
// decides the format, cells and sample headers land in the model as the
// replay expects them, and damaged files are repaired or refused with a
// reason, as XMs are.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "module/Loader.h"
#include "module/Module.h"
#include "tests/support/Corpus.h"
#include "tests/support/LoadXm.h"
#include "tests/support/PlayableModule.h"
#include "tools/xmwriter/ModWriter.h"
#include "tools/xmwriter/XmWriter.h"

namespace xmloop {
namespace {

using test::LoadXmBytes;
using test::ModulePtr;
using xmwriter::ModDesc;
using xmwriter::ModSample;

// A repeating slope of signed bytes: byte 0 is -50, byte 1 is -49, byte 99 is 49 and byte 100 is
// -50 again. A test can thus work out what any decoded sample value must be. The count is cast to
// size_t, so it must not be negative.
std::vector<int8_t> Ramp(int bytes) {
  std::vector<int8_t> data(static_cast<size_t>(bytes));
  for (int i = 0; i < bytes; ++i) data[static_cast<size_t>(i)] = static_cast<int8_t>(i % 100 - 50);
  return data;
}

// Two patterns, two samples; notes in every channel of row 0.
ModDesc TwoPatterns(const std::string& signature, int channels) {
  ModDesc song;
  song.title = "two patterns";
  song.signature = signature;
  song.channels = channels;
  // Three orders over two patterns, so a song length mistaken for the pattern count shows up as 3
  // against 2.
  song.orders = {0, 1, 0};
  song.patterns.resize(2);
  for (int p = 0; p < 2; ++p) {
    // The period tells the channels apart and the parameter adds the pattern: pattern 1, channel 3
    // holds period 431 and parameter 13. A cell stored under the wrong channel fails the
    // comparison.
    for (int c = 0; c < channels; ++c) song.patterns[p].At(0, c, channels) = {static_cast<uint16_t>(428 + c), 1, 0xC, static_cast<uint8_t>(p * 10 + c)};
  }
  ModSample a;
  a.name = "first";
  a.data = Ramp(200);
  ModSample b;
  b.name = "second";
  b.data = Ramp(64);
  // The loop covers bytes 16 to 47 of 64, well inside the sample, so its values must come back
  // unchanged.
  b.loopStart = 16;
  b.loopLength = 32;
  song.samples = {a, b};
  return song;
}

// Besides loading, this runs the playability check on any module it gets; an empty string means no
// complaint. That check is an EXPECT, so the module still reaches the caller, and a null result is
// left for the caller to judge.
ModulePtr Load(const std::vector<uint8_t>& file, LoadError* error = nullptr) {
  ModulePtr module = LoadXmBytes(file, error);
  if (module != nullptr) {
    EXPECT_EQ(test::FindUnplayable(*module, file.size()), "");
  }
  return module;
}

TEST(ModLoader, EverySignatureOpensWithItsChannels) {
  struct Case {
    const char* signature;
    int channels;
  };
  // FLT4 and FLT8 carry their count in the last character, the CHN and CH forms in front; M.K. and
  // M!K! name no number and stand for 4.
  const Case cases[] = {{"M.K.", 4}, {"M!K!", 4}, {"FLT4", 4}, {"4CHN", 4}, {"6CHN", 6}, {"8CHN", 8},
                        {"FLT8", 8}, {"2CHN", 2}, {"10CH", 10}, {"16CH", 16}, {"32CH", 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signature);
    LoadError error{};
    const ModulePtr module = Load(xmwriter::WriteMod(TwoPatterns(c.signature, c.channels)), &error);
    ASSERT_NE(module, nullptr) << error.reason;
    EXPECT_EQ(module->format, ModuleFormat::Mod);
    EXPECT_STREQ(module->signature.data(), c.signature);
    EXPECT_EQ(module->channelCount, c.channels);
    EXPECT_EQ(module->songLength, 3);
    EXPECT_EQ(module->patternCount, 2);
    EXPECT_EQ(module->instrumentCount, 31);
    EXPECT_EQ(module->flags, 0) << "Amiga periods";
    EXPECT_EQ(module->defaultSpeed, 6);
    EXPECT_EQ(module->defaultBpm, 125);
    EXPECT_STREQ(module->title.data(), "two patterns");
    // Every channel of both patterns in its place (FLT8's two halves too).
    for (int p = 0; p < 2; ++p) {
      for (int ch = 0; ch < c.channels; ++ch) {
        // Only row 0 was filled, so the channel number alone is the index into the row-by-row
        // arrays.
        EXPECT_EQ(module->patterns[p].periods[ch], 428 + ch);
        EXPECT_EQ(module->patterns[p].cells[ch].param, p * 10 + ch);
      }
    }
    EXPECT_EQ(module->orderTable[1], 1);
  }
}

TEST(ModLoader, RefusedWithAReason) {
  // The signature announces 33 channels while the cells are written for 4. The reason expected
  // below names 33, so the count has to come from the signature.
  ModDesc tooWide = TwoPatterns("33CH", 4);
  std::vector<uint8_t> noSignature = xmwriter::WriteMod(TwoPatterns("M.K.", 4));
  // Only the four signature bytes of an otherwise complete file change, so nothing else can cause
  // the refusal.
  std::memcpy(noSignature.data() + xmwriter::kModSignatureOffset, "ABCD", 4);
  // 1000 bytes end before the signature's place at byte 1080.
  const std::vector<uint8_t> headerOnly(noSignature.begin(), noSignature.begin() + 1000);
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    LoadFailure failure;
    const char* reason;
  };
  const char* kNeither =
      "not an XM or MOD module (it does not begin with \"Exte\" and has no MOD signature at byte 1080)";
  const Case cases[] = {
      {"more than 32 channels", xmwriter::WriteMod(tooWide), LoadFailure::TooManyChannels,
       "the song has 33 channels; at most 32 are supported"},
      // A 15-sample module has no signature: its bytes at 1080 are pattern
      // data. Such a file is refused.
      {"no signature (a 15-sample module)", noSignature, LoadFailure::NotXm, kNeither},
      {"shorter than a MOD's header", headerOnly, LoadFailure::NotXm, kNeither},
      {"nothing", {}, LoadFailure::NotXm, kNeither},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoadError error{};
    // The loader is called directly, as no module is expected and the playability check in Load
    // has nothing to look at.
    EXPECT_EQ(LoadXmBytes(c.file, &error), nullptr);
    EXPECT_EQ(error.failure, c.failure);
    EXPECT_STREQ(error.reason, c.reason);
  }
}

TEST(ModLoader, ContentDecidesNotTheName) {
  // An XM stays an XM whatever it is called, and a MOD is read by its
  // signature alone: the loader sees bytes, never a name.
  xmwriter::SongDesc xm;
  xm.patterns.resize(1);
  const ModulePtr asXm = Load(xmwriter::WriteXm(xm));
  ASSERT_NE(asXm, nullptr);
  EXPECT_EQ(asXm->format, ModuleFormat::Xm);
  EXPECT_STREQ(asXm->signature.data(), "");
  // Raw periods belong to MOD patterns; an XM pattern has a null pointer here, so code must check
  // before reading them.
  EXPECT_EQ(asXm->patterns[0].periods, nullptr);
}

TEST(ModLoader, CellsAndSampleHeadersAsTheReplayNeedsThem) {
  ModDesc song = TwoPatterns("M.K.", 4);
  // Sample 17 (its high nibble in the first byte), a period outside
  // ProTracker's three octaves, an effect and its parameter.
  song.patterns[0].At(1, 2, 4) = {76, 17, 0xE, 0x5F};
  // 856 and 113 are the two ends of the three-octave range, which pins the period-to-note
  // conversion at both limits.
  song.patterns[0].At(2, 3, 4) = {856, 0, 0, 0};
  song.patterns[0].At(3, 0, 4) = {113, 31, 0, 0};
  song.patterns[0].At(4, 1, 4) = {428, 0xF5, 0, 0};  // a damaged file's sample number
  ModSample loud;
  loud.volume = 70;
  loud.finetune = -1;
  loud.data = Ramp(100);
  loud.loopStart = 80;
  loud.loopLength = 40;  // ends beyond the sample: cut to its end
  ModSample oneWordLoop;
  oneWordLoop.data = Ramp(20);
  oneWordLoop.loopLength = 2;  // ProTracker's "no loop"
  // TwoPatterns already filled two slots, so these samples become instruments 2 and 3, counted
  // from 0.
  song.samples.push_back(loud);
  song.samples.push_back(oneWordLoop);
  // Order 1 lies within the three orders, so this restart position must be kept.
  song.restart = 1;
  const ModulePtr module = Load(xmwriter::WriteMod(song));
  ASSERT_NE(module, nullptr);

  // Cells lie row by row, so the index is row times channels plus channel: row 1, channel 2 of 4
  // is cell 6.
  const NoteCell& cell = module->patterns[0].cells[1 * 4 + 2];
  EXPECT_EQ(cell.instrument, 17);
  EXPECT_EQ(cell.effect, 0xE);
  EXPECT_EQ(cell.param, 0x5F);
  EXPECT_EQ(cell.volume, 0) << "a MOD has no volume column";
  EXPECT_EQ(module->patterns[0].periods[1 * 4 + 2], 76) << "the period as written";
  EXPECT_EQ(module->patterns[0].cells[2 * 4 + 3].note, 37) << "C-1 (856) is the model's note 37";
  EXPECT_EQ(module->patterns[0].cells[3 * 4 + 0].note, 72) << "B-3 (113) is its note 72";
  // Halving a period raises the note by an octave: 856 is note 37, so 428 is 37 + 12 = 49.
  EXPECT_EQ(module->patterns[0].cells[0].note, 49) << "C-2 (428)";
  EXPECT_EQ(module->patterns[0].cells[4 * 4 + 1].instrument, 0) << "samples 32 to 255 are none";
  EXPECT_EQ(module->restartPosition, 1);

  const Sample& first = *module->instruments[0].samples[0];
  EXPECT_STREQ(first.name.data(), "first");
  EXPECT_STREQ(module->instruments[0].name.data(), "first");
  EXPECT_EQ(first.length, 200u);
  EXPECT_EQ(first.loopKind, kLoopNone);
  // Ramp's byte 1 is -49, widened to 16 bits by a factor of 256: -12544. Read as deltas, the first
  // two bytes would add up to -99 instead.
  EXPECT_EQ(first.data[1], -49 * 256) << "signed 8-bit bytes, not deltas";
  const Sample& looped = *module->instruments[1].samples[0];
  EXPECT_EQ(looped.loopKind, kLoopForward);
  EXPECT_EQ(looped.loopStart, 16u);
  EXPECT_EQ(looped.loopLength, 32u);
  const Sample& loud3 = *module->instruments[2].samples[0];
  EXPECT_EQ(loud3.volume, 64) << "volumes above 64 are 64";
  // One MOD finetune step is 16 of the model's units, so -1 becomes -16.
  EXPECT_EQ(loud3.finetune, -16) << "a signed nibble, in 1/128 semitone";
  // As written the loop would end at 80 + 40 = 120; it must now end at the sample's 100.
  EXPECT_EQ(loud3.loopStart + loud3.loopLength, 100u);
  EXPECT_EQ(module->instruments[3].samples[0]->loopKind, kLoopNone);
  // Unused slots still own a sample record of length 0, so the pointer can be followed for each of
  // the 31 instruments.
  EXPECT_EQ(module->instruments[30].samples[0]->length, 0u) << "an empty sample slot";
  for (int i = 0; i < 31; ++i) EXPECT_EQ(module->instruments[i].volumeFlags, 0) << "no envelopes";
}

TEST(ModLoader, RestartBytesOutsideTheSongAreOrderZero) {
  // With three orders the valid positions are 0 to 2: 3 is the first one outside, and 255 the
  // largest a byte can hold.
  for (const uint8_t restart : {uint8_t{127}, uint8_t{3}, uint8_t{255}}) {
    ModDesc song = TwoPatterns("M.K.", 4);
    song.restart = restart;
    const ModulePtr module = Load(xmwriter::WriteMod(song));
    ASSERT_NE(module, nullptr);
    // The conversion to int makes the message print a number, where a uint8_t would print as a
    // character.
    EXPECT_EQ(module->restartPosition, 0) << int{restart};
  }
}

TEST(ModLoader, ACutFilePlaysWhatItHoldsAndSaysWhatIsMissing) {
  // The writer reports where each pattern and each sample's data begins, so the cuts below follow
  // the file's real layout.
  xmwriter::ModLayout layout;
  const std::vector<uint8_t> whole = xmwriter::WriteMod(TwoPatterns("M.K.", 4), &layout);
  struct Case {
    const char* what;
    size_t size;
    FileCut cutIn;
    int32_t pattern;
    int32_t samples;
  };
  // The last two columns are the first incomplete pattern and the first instrument with incomplete
  // samples, from 0, with -1 for none. A cut exactly at the first sample's data leaves every
  // pattern whole, yet instrument 0 already lacks its data.
  const Case cases[] = {
      {"inside the second pattern", layout.patterns[1] + 100, FileCut::Pattern, 1, 0},
      {"between the patterns and the samples", layout.sampleData[0], FileCut::Between, -1, 0},
      {"inside the second sample", layout.sampleData[1] + 10, FileCut::Samples, -1, 1},
      {"whole", whole.size(), FileCut::None, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(c.size));
    const ModulePtr module = Load(cut);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->cutIn, c.cutIn);
    EXPECT_EQ(module->firstIncompletePattern, c.pattern);
    EXPECT_EQ(module->firstIncompleteSamples, c.samples);
    // The shortfall is measured against the size the headers promise, so the whole file must give
    // 0.
    EXPECT_EQ(module->missingBytes, whole.size() - c.size);
  }
}

TEST(ModLoader, EveryCorpusModLoads) {
  XMLOOP_REQUIRE_MOD_CORPUS();
  const std::vector<std::string> songs = test::ModCorpusSongs();
  // The exact count makes a song added to or lost from the corpus fail here, until this number and
  // the one at the end are adjusted together.
  ASSERT_EQ(songs.size(), 44u);
  int mods = 0;
  for (const std::string& path : songs) {
    SCOPED_TRACE(path);
    LoadError error{};
    const ModulePtr module = Load(test::ReadFileBytes(path), &error);
    ASSERT_NE(module, nullptr) << error.reason;
    // One of them is an XM under a .mod name.
    if (path.find("area1-game2.mod") != std::string::npos) {
      EXPECT_EQ(module->format, ModuleFormat::Xm);
    } else {
      EXPECT_EQ(module->format, ModuleFormat::Mod);
      ++mods;
    }
  }
  // All 44 songs but the one XM.
  EXPECT_EQ(mods, 43);
}

}  // namespace
}  // namespace xmloop
