// Real songs: each plays one whole pass, and the pass the renderer plays ends
// on the frame that measuring the song without mixing finds.
#include <gtest/gtest.h>

#include "tests/support/OfflineRenderer.h"
#include "tests/support/Corpus.h"
#include "tests/support/LoadXm.h"
#include "replay/SongMap.h"

namespace xmloop::engine::test {
namespace {

constexpr uint64_t kLimitFrames = 44100ull * 3600;

// One test for each song, so that they play side by side.
class CorpusSong : public ::testing::TestWithParam<std::string> {};

TEST_P(CorpusSong, PlaysOnePassOfTheMeasuredLength) {
  XMLOOP_REQUIRE_CORPUS();
  const std::string& path = GetParam();
  const std::vector<uint8_t> bytes = ReadFileBytes(path);
  LoadError error{};
  ModulePtr module = LoadXmBytes(bytes, &error);
  ASSERT_NE(module, nullptr) << path << ": " << error.reason;
  const uint64_t measured = MeasureSongFrames(*module, kLimitFrames);
  EXPECT_LT(measured, kLimitFrames) << path << ": the pass never ends";
  EXPECT_GT(measured, 44100u * 10) << path;

  OfflineRenderer renderer;
  ASSERT_TRUE(renderer.LoadMemory(bytes.data(), static_cast<int32_t>(bytes.size()), &error)) << path;
  uint64_t rendered = 0;
  while (renderer.engine().passesCompleted == 0 && rendered < kLimitFrames) {
    ASSERT_NE(renderer.RenderNext(), nullptr);
    rendered += kBlockFrames;
  }
  EXPECT_EQ(renderer.engine().passEndTime, measured) << path;
  EXPECT_LT(rendered - measured, 2u * 110250) << path << ": the pass ends within the tick that ended it";
}
INSTANTIATE_TEST_SUITE_P(Corpus, CorpusSong, ::testing::ValuesIn(CorpusSongsOrNone()), SongTestName);

}  // namespace
}  // namespace xmloop::engine::test
