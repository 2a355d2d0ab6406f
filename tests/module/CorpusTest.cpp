// Every real song of the corpus loads into a Module the player can trust,
// with the counts its header gives.
#include <gtest/gtest.h>

#include "module/Loader.h"
#include "tests/support/PlayableModule.h"
#include "tests/support/Corpus.h"
#include "tests/support/LoadXm.h"
#include "tools/xmwriter/XmWriter.h"

namespace xmloop {
namespace {

// Loads each corpus song and compares the loaded module's counts with 16-bit little-endian words
// read straight from the file's header. HeaderWord does that reading on its own, so the loader is
// not checked against itself; it needs two bytes at the offset.
int HeaderWord(const std::vector<uint8_t>& file, size_t offset) { return file[offset] | file[offset + 1] << 8; }

TEST(CorpusTest, EverySongLoads) {
  XMLOOP_REQUIRE_CORPUS();
  const std::vector<std::string> songs = test::CorpusSongs();
  ASSERT_FALSE(songs.empty());
  for (const std::string& path : songs) {
    SCOPED_TRACE(path);
    const std::vector<uint8_t> file = test::ReadFileBytes(path);
    LoadError error{};
    const test::ModulePtr module = test::LoadXmBytes(file, &error);
    ASSERT_NE(module, nullptr) << error.reason;
    EXPECT_EQ(test::FindUnplayable(*module, file.size()), "");
    // These are exact comparisons, so a song whose count the loader has to limit, such as a song
    // length of 300 kept as 256, would fail here.
    EXPECT_EQ(module->channelCount, HeaderWord(file, xmwriter::kChannelsOffset));
    EXPECT_EQ(module->storedPatternCount, HeaderWord(file, xmwriter::kPatternCountOffset));
    EXPECT_EQ(module->instrumentCount, HeaderWord(file, xmwriter::kInstrumentCountOffset));
    EXPECT_EQ(module->songLength, HeaderWord(file, xmwriter::kSongLengthOffset));
  }
}

}  // namespace
}  // namespace xmloop
