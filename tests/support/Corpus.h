// Access to the shared corpus of real songs, which a user's clone lacks.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace xmloop::test {

// The corpus folder, or "" when it is absent.
std::string CorpusDir();

// Every .xm file under the corpus, sorted; empty when the corpus is absent.
std::vector<std::string> CorpusSongs();

// The MOD corpus folder beside it (../shared/corpus-mod), or "" when absent,
// and every .mod file under it, sorted.
std::string ModCorpusDir();
std::vector<std::string> ModCorpusSongs();

// Reads a whole file; empty on failure.
std::vector<uint8_t> ReadFileBytes(const std::string& path);

}  // namespace xmloop::test

// Skips the current test, with a line saying why, when the MOD corpus is absent.
#define XMLOOP_REQUIRE_MOD_CORPUS()                                                        \
  do {                                                                                     \
    if (::xmloop::test::ModCorpusDir().empty())                                            \
      GTEST_SKIP() << "../shared/corpus-mod is absent: skipping the real-MOD checks";      \
  } while (0)

// Skips the current test, with a line saying why, when the corpus is absent.
#define XMLOOP_REQUIRE_CORPUS()                                                       \
  do {                                                                                \
    if (::xmloop::test::CorpusDir().empty())                                          \
      GTEST_SKIP() << "../shared/corpus is absent: skipping the real-song checks";    \
  } while (0)
