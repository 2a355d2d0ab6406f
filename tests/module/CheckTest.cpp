// XMLOOP_CHECK: where checks are on (the sanitizer, fuzz and Debug builds) a
// broken promise stops the program and says where; elsewhere the condition
// costs nothing, not even its evaluation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "module/Check.h"

namespace {

TEST(CheckTest, ABrokenPromiseStopsWhereChecksAreOn) {
#if defined(XMLOOP_CHECKS) && XMLOOP_CHECKS
  int evaluated = 0;
  XMLOOP_CHECK(++evaluated == 1);
  EXPECT_EQ(evaluated, 1);
  EXPECT_DEATH(XMLOOP_CHECK(evaluated == 2), "CheckTest\\.cpp:[0-9]+: broken promise: evaluated == 2");
#else
  int evaluated = 0;
  XMLOOP_CHECK(++evaluated == 1);
  EXPECT_EQ(evaluated, 0);
  // make test runs its sanitizer build with this set: that build must check.
  const char* sanitizer = std::getenv("XMLOOP_SANITIZER_BUILD");
  EXPECT_NE(std::string(sanitizer == nullptr ? "" : sanitizer), "1") << "a sanitizer build without XMLOOP_CHECKS";
#endif
}

}  // namespace
