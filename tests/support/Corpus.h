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

// Reads a whole file; empty on failure.
std::vector<uint8_t> ReadFileBytes(const std::string& path);

// Under CI (CI=true) the corpus must be there: a run that skipped the real
// songs would pass without having played one.
bool CorpusRequired();

}  // namespace xmloop::test

// Skips the current test, with a line saying why, when the corpus is absent;
// fails it instead under CI.
#define XMLOOP_REQUIRE_CORPUS()                                                                   \
  do {                                                                                            \
    if (::xmloop::test::CorpusDir().empty()) {                                                    \
      if (::xmloop::test::CorpusRequired())                                                       \
        FAIL() << XMLOOP_CORPUS_DIR " is absent, and under CI the real-song checks must run";     \
      GTEST_SKIP() << XMLOOP_CORPUS_DIR " is absent: skipping the real-song checks";              \
    }                                                                                             \
  } while (0)
