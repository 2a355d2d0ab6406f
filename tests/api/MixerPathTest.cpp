// The mixer path the library names, and a path asked for that this machine
// does not have: said once on standard error, the fastest used instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "mixer/Mixer.h"
#include "xmloop/xmloop.h"

namespace {

TEST(MixerPathCall, NamesThePathInUse) {
  EXPECT_STREQ(xmloop_mixer_path(), xmloop::MixerPathName(xmloop::ActiveMixerPath()));
}

TEST(MixerPathCall, AnUnknownPathIsSaidOnceAndTheFastestUsed) {
  // A fresh process: the path is chosen once, at the first mix or question.
  // Under an emulator a program cannot start itself again: there the fork
  // alone serves, as CTest runs each test in a process of its own.
#if defined(XMLOOP_TEST_UNDER_EMULATOR)
  GTEST_FLAG_SET(death_test_style, "fast");
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
#endif
  EXPECT_EXIT(
      {
        setenv("XMLOOP_MIXER_PATH", "bogus", 1);
        const char* first = xmloop_mixer_path();
        const char* again = xmloop_mixer_path();
        std::exit(std::strcmp(first, again) == 0 && std::strcmp(first, "bogus") != 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0),
      "^xmloop: XMLOOP_MIXER_PATH=bogus is not a mixer path this machine has: using [a-z0-9]+\n$");
}

}  // namespace
