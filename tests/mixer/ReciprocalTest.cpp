// The quotients the unheard loops take by a voice's reciprocals must be the
// divisions' own, for every 64-bit dividend and divisor: the corners where
// a multiplication by a reciprocal goes wrong when it is built carelessly
// (the largest dividends, divisors at and around powers of two, dividends a
// unit either side of a multiple) and random ones.
#include "mixer/Reciprocal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace xmloop::engine {
namespace {

TEST(Reciprocal, QuotientsAreTheDivisionsOwn) {
  std::vector<uint64_t> divisors = {1, 2, 3, 5, 7, 255, 256, 97391, 0xFFFFFFFFu, uint64_t{1} << 32,
                                    (uint64_t{1} << 32) + 1, uint64_t{3} << 40, (uint64_t{1} << 63) - 1,
                                    uint64_t{1} << 63, (uint64_t{1} << 63) + 1, UINT64_MAX - 1, UINT64_MAX};
  std::mt19937_64 random(7);
  for (int i = 0; i < 200; ++i) divisors.push_back(random() >> (random() % 64) | 1);
  for (const uint64_t d : divisors) {
    const Reciprocal r = ReciprocalOf(d);
    std::vector<uint64_t> dividends = {0, 1, d - 1, d, d + 1, 2 * d - 1, 2 * d, UINT64_MAX, UINT64_MAX - 1,
                                       UINT64_MAX - d, uint64_t{1} << 48, (uint64_t{1} << 48) - 1};
    // A unit either side of the largest multiples, and of a few others.
    const uint64_t top = UINT64_MAX / d * d;
    for (const uint64_t multiple : {top, top - d, d * (UINT64_MAX / d / 2), d * 1000}) {
      dividends.push_back(multiple - 1);
      dividends.push_back(multiple);
      dividends.push_back(multiple + 1);
    }
    for (int i = 0; i < 64; ++i) dividends.push_back(random() >> (random() % 64));
    for (const uint64_t a : dividends) {
      uint64_t rest = 0;
      ASSERT_EQ(Quotient(r, a, &rest), a / d) << a << " / " << d;
      ASSERT_EQ(rest, a % d) << a << " % " << d;
    }
  }
}

TEST(Reciprocal, IsWorkedOutAgainOnlyForAnotherDivisor) {
  Reciprocal r{};
  EXPECT_EQ(ReciprocalFor(r, 97391).inverse, UINT64_MAX / 97391);
  r.inverse = 12345;  // a stale inverse is kept while the divisor is the same
  EXPECT_EQ(ReciprocalFor(r, 97391).inverse, 12345u);
  EXPECT_EQ(ReciprocalFor(r, 3).inverse, UINT64_MAX / 3);
}

TEST(Reciprocal, HalvesGiveTheWholeProductsHighPart) {
  const uint64_t values[] = {0, 1, 0xFFFFFFFFu, uint64_t{1} << 32, UINT64_MAX, UINT64_MAX - 1, 0x8000000080000000u,
                             0xFFFFFFFF00000001u};
  for (const uint64_t a : values) {
    for (const uint64_t b : values) {
#ifdef __SIZEOF_INT128__
      ASSERT_EQ(MultiplyHighInHalves(a, b), static_cast<uint64_t>((static_cast<unsigned __int128>(a) * b) >> 64));
#endif
      // (2^64 - 1)^2 = 2^128 - 2^65 + 1: high part 2^64 - 2.
      if (a == UINT64_MAX && b == UINT64_MAX) {
        ASSERT_EQ(MultiplyHighInHalves(a, b), UINT64_MAX - 1);
      }
    }
  }
}

}  // namespace
}  // namespace xmloop::engine
