// Every real song of the corpus loads through the file source into a Module
// the player can trust, with the counts its header gives, and reads the same
// through the memory source.
#include <gtest/gtest.h>

#include <cstring>

#include "module/Loader.h"
#include "module/ModuleSource.h"
#include "tests/support/PlayableModule.h"
#include "tests/support/Corpus.h"
#include "tests/support/LoadXm.h"
#include "tools/xmwriter/XmWriter.h"

namespace xmloop {
namespace {

// Loads each corpus song twice, from its file and from its bytes in memory, and compares the two.
// The file's module is judged by FindUnplayable and by counts read straight from the header bytes,
// low byte first, so the loader is not checked against itself. Its samples are then compared with
// those of the memory load.
int HeaderWord(const std::vector<uint8_t>& file, size_t offset) { return file[offset] | file[offset + 1] << 8; }

void ExpectSameSamples(const Module& a, const Module& b) {
  ASSERT_EQ(a.instrumentCount, b.instrumentCount);
  for (int i = 0; i < a.instrumentCount; ++i) {
    ASSERT_EQ(a.instruments[i].sampleCount, b.instruments[i].sampleCount);
    for (uint32_t s = 0; s < a.instruments[i].sampleCount; ++s) {
      const Sample& x = *a.instruments[i].samples[s];
      const Sample& y = *b.instruments[i].samples[s];
      ASSERT_EQ(x.length, y.length);
      if (x.length > 0) {
        // Lengths are in frames of two bytes. The slack after the last frame is compared too, as
        // its content must not depend on the source either.
        EXPECT_EQ(std::memcmp(x.data, y.data, (x.length + kSampleSlackFrames) * 2), 0);
      }
    }
  }
}

TEST(CorpusTest, EverySongLoads) {
  XMLOOP_REQUIRE_CORPUS();
  const std::vector<std::string> songs = test::CorpusSongs();
  ASSERT_FALSE(songs.empty());
  for (const std::string& path : songs) {
    SCOPED_TRACE(path);
    const std::vector<uint8_t> file = test::ReadFileBytes(path);
    SourceState state{};
    fileSource.open(state, path.c_str());
    Module* module = AllocateModule();
    LoadError error{};
    const bool loaded = LoadModule(*module, SourceReader{&fileSource, &state}, &error);
    // The reader holds a pointer to state, so the source closes only after loading, and before the
    // checks, which then see a module that stands without it.
    fileSource.close(state);
    EXPECT_TRUE(loaded) << error.reason;
    if (loaded) {
      EXPECT_EQ(test::FindUnplayable(*module, file.size()), "");
      EXPECT_EQ(module->channelCount, HeaderWord(file, xmwriter::kChannelsOffset));
      EXPECT_EQ(module->storedPatternCount, HeaderWord(file, xmwriter::kPatternCountOffset));
      EXPECT_EQ(module->instrumentCount, HeaderWord(file, xmwriter::kInstrumentCountOffset));
      EXPECT_EQ(module->songLength, HeaderWord(file, xmwriter::kSongLengthOffset));
      const test::ModulePtr fromMemory = test::LoadXmBytes(file);
      ASSERT_NE(fromMemory, nullptr);
      ExpectSameSamples(*module, *fromMemory);
    }
    FreeModule(module);
  }
}

}  // namespace
}  // namespace xmloop
