// The committed sine tables are what make-sines prints with this machine's
// sine: nobody edited them by hand, and they hold today's values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/Corpus.h"
#include "tools/make-sines/SineTables.h"

namespace xmloop::engine {
namespace {

TEST(SineTablesTest, GeneratorRebuildsTheCommittedTables) {
  const std::vector<uint8_t> committed = test::ReadFileBytes(std::string(XMLOOP_SOURCE_DIR) + "/replay/SineTables.h");
  ASSERT_FALSE(committed.empty()) << "replay/SineTables.h is missing";
  EXPECT_EQ(sinegen::SineTablesText(), std::string(committed.begin(), committed.end()))
      << "run make-sines > replay/SineTables.h and commit it";
}

}  // namespace
}  // namespace xmloop::engine
