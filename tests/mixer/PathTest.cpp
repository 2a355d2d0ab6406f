// Every instruction-set path this CPU has renders the same frames as the
// plain C++ path, in every interpolation kind: whole real songs (their first
// 20 s in a sanitizer build; the first minute in the kinds other than the
// default) and every saved fuzz input, through the renderer as the player
// runs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "mixer/Mixer.h"
#include "tests/support/OfflineRenderer.h"
#include "song/Render.h"
#include "tests/support/Corpus.h"

namespace xmloop::engine {
namespace {

constexpr uint64_t kSecond = 44100;

std::vector<MixerPath> WidePaths() {
  std::vector<MixerPath> paths;
  for (int i = 1; i < kMixerPathCount; ++i) {
    if (MixerPathAvailable(static_cast<MixerPath>(i))) paths.push_back(static_cast<MixerPath>(i));
  }
  return paths;
}

// Puts the path the process started with back after a test.
class MixerPaths : public ::testing::Test {
 protected:
  void SetUp() override { startPath_ = ActiveMixerPath(); }
  void TearDown() override { UseMixerPath(startPath_); }

  // Renders the song on the plain path and on every other path side by side,
  // block by block, until the plain rendering ends its first pass or reaches
  // limit frames; fails at the first block that differs.
  void ExpectSameFramesOnEveryPath(const std::string& name, const std::vector<uint8_t>& bytes, uint64_t limit,
                                   Interpolation kind = Interpolation::Linear) {
    const std::vector<MixerPath> paths = WidePaths();
    OfflineRenderer plain;
    std::vector<std::unique_ptr<OfflineRenderer>> wide;
    LoadError error{};
    if (!plain.LoadMemory(bytes.data(), static_cast<int32_t>(bytes.size()), &error)) return;  // refused alike
    plain.engine().interpolation = kind;
    for (size_t i = 0; i < paths.size(); ++i) {
      wide.push_back(std::make_unique<OfflineRenderer>());
      ASSERT_TRUE(wide.back()->LoadMemory(bytes.data(), static_cast<int32_t>(bytes.size()), &error)) << name;
      wide.back()->engine().interpolation = kind;
    }
    ++songsCompared_;
    for (uint64_t frame = 0; frame < limit && plain.engine().passesCompleted == 0; frame += kBlockFrames) {
      UseMixerPath(MixerPath::Plain);
      const int16_t* expected = plain.RenderNext();
      for (size_t i = 0; i < paths.size(); ++i) {
        ASSERT_TRUE(UseMixerPath(paths[i]));
        const int16_t* got = wide[i]->RenderNext();
        ASSERT_EQ(0, std::memcmp(expected, got, kBlockFrames * 4))
            << name << ": the " << MixerPathName(paths[i]) << " path differs from the plain one at frame " << frame
            << " in interpolation kind " << static_cast<int>(kind);
      }
    }
  }

  int songsCompared_ = 0;

 private:
  MixerPath startPath_ = MixerPath::Plain;
};

// One test for each song, so that the songs are compared side by side. A CPU
// with the plain path alone has nothing to compare them with: one test there
// says so.
std::vector<std::string> SongsToCompare(std::vector<std::string> songs) {
  if (WidePaths().empty()) return {""};
  return songs;
}

class CorpusSongPaths : public MixerPaths, public ::testing::WithParamInterface<std::string> {};
class CorpusModPaths : public MixerPaths, public ::testing::WithParamInterface<std::string> {};

TEST_P(CorpusSongPaths, IsTheSameOnEveryPath) {
  XMLOOP_REQUIRE_CORPUS();
  if (WidePaths().empty()) GTEST_SKIP() << "this CPU has the plain path alone: no song to compare";
  const bool sanitized = std::getenv("XMLOOP_SANITIZER_BUILD") != nullptr;
  const uint64_t limit = sanitized ? 20 * kSecond : 30 * 60 * kSecond;
  const std::vector<uint8_t> bytes = test::ReadFileBytes(GetParam());
  for (int k = 0; k < kInterpolationCount; ++k) {
    const Interpolation kind = static_cast<Interpolation>(k);
    ExpectSameFramesOnEveryPath(GetParam(), bytes, kind == Interpolation::Linear ? limit : std::min(limit, 60 * kSecond), kind);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(songsCompared_, 0) << GetParam();
  std::string tried;
  for (MixerPath path : WidePaths()) tried += std::string(" ") + MixerPathName(path);
  RecordProperty("paths", tried);
}
INSTANTIATE_TEST_SUITE_P(Corpus, CorpusSongPaths, ::testing::ValuesIn(SongsToCompare(test::CorpusSongsOrNone())), test::SongTestName);

TEST_P(CorpusModPaths, IsTheSameOnEveryPath) {
  XMLOOP_REQUIRE_MOD_CORPUS();
  if (WidePaths().empty()) GTEST_SKIP() << "this CPU has the plain path alone: no song to compare";
  const bool sanitized = std::getenv("XMLOOP_SANITIZER_BUILD") != nullptr;
  const uint64_t limit = sanitized ? 10 * kSecond : 5 * 60 * kSecond;
  const std::vector<uint8_t> bytes = test::ReadFileBytes(GetParam());
  for (int k = 0; k < kInterpolationCount; ++k) {
    const Interpolation kind = static_cast<Interpolation>(k);
    ExpectSameFramesOnEveryPath(GetParam(), bytes, kind == Interpolation::Linear ? limit : std::min(limit, 20 * kSecond), kind);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(songsCompared_, 0) << GetParam();
}
INSTANTIATE_TEST_SUITE_P(Corpus, CorpusModPaths, ::testing::ValuesIn(SongsToCompare(test::ModCorpusSongsOrNone())), test::SongTestName);

TEST_F(MixerPaths, EveryFuzzInputIsTheSameOnEveryPath) {
  if (WidePaths().empty()) GTEST_SKIP() << "this CPU has the plain path alone";
  const std::filesystem::path dir = std::filesystem::path(XMLOOP_SOURCE_DIR) / "tests" / "fuzz" / "corpus";
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::vector<uint8_t> bytes = test::ReadFileBytes(entry.path().string());
    for (int k = 0; k < kInterpolationCount; ++k) {
      ExpectSameFramesOnEveryPath(entry.path().filename().string(), bytes, 10 * kSecond, static_cast<Interpolation>(k));
      if (HasFatalFailure()) return;
    }
  }
  EXPECT_GT(songsCompared_, 0);
}

}  // namespace
}  // namespace xmloop::engine
