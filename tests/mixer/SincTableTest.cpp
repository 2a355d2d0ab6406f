// The committed sinc table is what make-sinc prints with this machine's sine
// and cosine: nobody edited it by hand, and it holds the generator's weights.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/Corpus.h"
#include "tools/make-sinc/SincTable.h"

namespace xmloop::engine {
namespace {

TEST(SincTableTest, GeneratorRebuildsTheCommittedTable) {
  const std::vector<uint8_t> committed = test::ReadFileBytes(std::string(XMLOOP_SOURCE_DIR) + "/mixer/SincTable.h");
  ASSERT_FALSE(committed.empty()) << "mixer/SincTable.h is missing";
  EXPECT_EQ(sincgen::SincTableText(), std::string(committed.begin(), committed.end()))
      << "run make-sinc > mixer/SincTable.h and commit it";
}

}  // namespace
}  // namespace xmloop::engine
