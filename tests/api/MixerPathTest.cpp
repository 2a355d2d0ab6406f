// The mixer path the library names and the one a program chooses: the
// library reads no environment and says nothing when a name is refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "mixer/Mixer.h"
#include "xmloop/xmloop.h"

namespace {

TEST(MixerPathCall, NamesThePathInUse) {
  EXPECT_STREQ(xmloop_mixer_path(), xmloop::engine::MixerPathName(xmloop::engine::ActiveMixerPath()));
}

TEST(MixerPathCall, IsChosenByNameAndAnUnknownOneChangesNothing) {
  const std::string before = xmloop_mixer_path();
  EXPECT_EQ(xmloop_set_mixer_path("plain"), 1);
  EXPECT_STREQ(xmloop_mixer_path(), "plain");
  for (const char* refused : {"bogus", "", "Plain", static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(xmloop_set_mixer_path(refused), 0) << (refused != nullptr ? refused : "NULL");
    EXPECT_STREQ(xmloop_mixer_path(), "plain");
  }
  EXPECT_EQ(xmloop_set_mixer_path(before.c_str()), 1);
  EXPECT_EQ(xmloop_mixer_path(), before);
}

// A fresh process with the developer's switch set: the library leaves it to
// its tools, and chooses the widest path, without a word.
TEST(MixerPathCall, TheEnvironmentIsNotTheLibrarys) {
  // Under an emulator a program cannot start itself again: there the fork
  // alone serves, as CTest runs each test in a process of its own.
#if defined(XMLOOP_TEST_UNDER_EMULATOR)
  GTEST_FLAG_SET(death_test_style, "fast");
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
#endif
  EXPECT_EXIT(
      {
        setenv("XMLOOP_MIXER_PATH", "plain", 1);
        xmloop::engine::MixerPath widest = xmloop::engine::MixerPath::Plain;
        for (int i = 0; i < xmloop::engine::kMixerPathCount; ++i) {
          if (xmloop::engine::MixerPathAvailable(static_cast<xmloop::engine::MixerPath>(i))) widest = static_cast<xmloop::engine::MixerPath>(i);
        }
        std::exit(std::strcmp(xmloop_mixer_path(), xmloop::engine::MixerPathName(widest)) == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "^$");
}

}  // namespace
