// The pitch results over every input that can reach the power of two
// unclamped, against a digest of today's values. The power of two comes from
// the C library, whose last bit is not the same everywhere; these results
// are rounded integers, and they must not move on any platform or build.
#include <gtest/gtest.h>

#include <cstdint>

#include "mixer/Pitch.h"

namespace xmloop::engine {
namespace {

struct Digest {
  uint64_t value = 14695981039346656037ull;  // FNV-1a, 64 bits
  void Add(int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) {
      value ^= (u >> (8 * i)) & 0xFF;
      value *= 1099511628211ull;
    }
  }
};

TEST(PitchDigestTest, LinearFrequenciesAndAmigaNotePeriodsAreTodays) {
  // Linear: the frequency leaves its limits only for 4608 - period in about
  // -4,900..8,000; the range below holds that with a wide margin.
  Digest linear;
  for (int32_t period = 4608 - 16384; period <= 4608 + 8192; ++period) linear.Add(PeriodFrequency(period, 0, true));
  // Amiga: every note a sample's relative note can make, every finetune.
  Digest amiga;
  for (int32_t note = -128; note <= 255; ++note)
    for (int32_t finetune = -128; finetune <= 127; ++finetune) amiga.Add(NotePeriod(note, finetune));
  EXPECT_EQ(linear.value, 0x6834bdcf371e9345ull) << std::hex << linear.value;
  EXPECT_EQ(amiga.value, 0x8b9f48eb98bc0b1dull) << std::hex << amiga.value;
}

}  // namespace
}  // namespace xmloop::engine
