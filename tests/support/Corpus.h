// Access to the shared corpus of real songs, which a user's clone lacks.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace xmloop::engine::test {

// The corpus folder, or "" when it is absent.
std::string CorpusDir();

// Every .xm file under the corpus, sorted; empty when the corpus is absent.
std::vector<std::string> CorpusSongs();

// The MOD corpus folder beside it (../shared/corpus-mod), or "" when absent,
// and every .mod file under it, sorted.
std::string ModCorpusDir();
std::vector<std::string> ModCorpusSongs();

// For a test of each song (INSTANTIATE_TEST_SUITE_P), so that the songs run
// side by side: the songs, or one empty entry when the corpus is absent,
// whose test then skips, or fails under CI, through XMLOOP_REQUIRE_CORPUS.
std::vector<std::string> CorpusSongsOrNone();
std::vector<std::string> ModCorpusSongsOrNone();
// The test's name for a song: its file name within the corpus in letters,
// digits and _ ("none" for the empty entry).
std::string SongTestName(const ::testing::TestParamInfo<std::string>& info);

// Reads a whole file; empty on failure.
std::vector<uint8_t> ReadFileBytes(const std::string& path);

// Under CI (CI=true) the corpus must be there: a run that skipped the real
// songs would pass without having played one.
bool CorpusRequired();

}  // namespace xmloop::engine::test

// Skips the current test, with a line saying why, when the corpus (of XM or
// of MOD songs) is absent; fails it instead under CI.
#define XMLOOP_REQUIRE_SONGS_IN(dir, path, what)                                        \
  do {                                                                                  \
    if ((dir).empty()) {                                                                \
      if (::xmloop::engine::test::CorpusRequired())                                             \
        FAIL() << path " is absent, and under CI the " what " checks must run";         \
      GTEST_SKIP() << path " is absent: skipping the " what " checks";                  \
    }                                                                                   \
  } while (0)
#define XMLOOP_REQUIRE_CORPUS() XMLOOP_REQUIRE_SONGS_IN(::xmloop::engine::test::CorpusDir(), XMLOOP_CORPUS_DIR, "real-song")
#define XMLOOP_REQUIRE_MOD_CORPUS() \
  XMLOOP_REQUIRE_SONGS_IN(::xmloop::engine::test::ModCorpusDir(), XMLOOP_SHARED_DIR "/corpus-mod", "real-MOD")
