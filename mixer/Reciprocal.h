// Exact quotients by a divisor that stays the same over many divisions,
// without dividing: a multiplication by its reciprocal and one correction.
//
// With inverse = floor((2^64 - 1) / d), inverse * d lies in (2^64 - 1 - d,
// 2^64 - 1], so for any 64-bit a, a * inverse / 2^64 lies in (a/d - 1, a/d]:
// its integer part is floor(a/d) or one less, and one comparison of the
// remainder settles which. No dividend or divisor is out of range (d >= 1).
#pragma once

#include <cstdint>

namespace xmloop::engine {

struct Reciprocal {
  uint64_t divisor;  // 0: not worked out yet
  uint64_t inverse;  // floor((2^64 - 1) / divisor)
};

inline Reciprocal ReciprocalOf(uint64_t divisor) { return {divisor, UINT64_MAX / divisor}; }

// The high 64 bits of the 128-bit product, from 32-bit halves: for the
// targets whose compiler has no 128-bit integers.
inline uint64_t MultiplyHighInHalves(uint64_t a, uint64_t b) {
  const uint64_t aLow = a & 0xFFFFFFFFu, aHigh = a >> 32;
  const uint64_t bLow = b & 0xFFFFFFFFu, bHigh = b >> 32;
  const uint64_t low = aLow * bLow;
  const uint64_t middle1 = aHigh * bLow + (low >> 32);
  const uint64_t middle2 = aLow * bHigh + (middle1 & 0xFFFFFFFFu);
  return aHigh * bHigh + (middle1 >> 32) + (middle2 >> 32);
}

// The high 64 bits of the 128-bit product.
inline uint64_t MultiplyHigh(uint64_t a, uint64_t b) {
#ifdef __SIZEOF_INT128__
  return static_cast<uint64_t>((static_cast<unsigned __int128>(a) * b) >> 64);
#else
  return MultiplyHighInHalves(a, b);
#endif
}

// floor(a / r.divisor), and the remainder.
inline uint64_t Quotient(const Reciprocal& r, uint64_t a, uint64_t* remainder) {
  uint64_t q = MultiplyHigh(a, r.inverse);
  uint64_t rest = a - q * r.divisor;
  if (rest >= r.divisor) {
    ++q;
    rest -= r.divisor;
  }
  *remainder = rest;
  return q;
}

inline uint64_t Quotient(const Reciprocal& r, uint64_t a) {
  uint64_t rest;
  return Quotient(r, a, &rest);
}

// The reciprocal of d, worked out again only when r holds another divisor's.
inline const Reciprocal& ReciprocalFor(Reciprocal& r, uint64_t divisor) {
  if (r.divisor != divisor) r = ReciprocalOf(divisor);
  return r;
}

}  // namespace xmloop::engine
