// The wrapper and the engine in one translation unit, as an embedder that
// also reaches engine headers (or this tree's own tests) has them: each has
// its namespace, so the wrapper's MixerPath() and the engine's enum of the
// same name both stay reachable, and they name the same path.

#include <gtest/gtest.h>

#include <string_view>

#include "mixer/Mixer.h"
#include "mixer/MixerTerms.h"
#include "xmloop/xmloop.hpp"

namespace {

TEST(BothNamespacesTest, TheWrapperAndTheEngineNameTheSamePath) {
  const std::string_view wrapper = xmloop::MixerPath();
  const xmloop::engine::MixerPath engine = xmloop::engine::ActiveMixerPath();
  EXPECT_EQ(wrapper, xmloop::engine::MixerPathName(engine));
}

}  // namespace
