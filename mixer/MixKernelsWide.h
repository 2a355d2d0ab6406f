// The sinc loops of the vector paths, shared by their files: each
// includes this header and compiles it for its own instruction set (wider
// forms where __AVX2__ says the set has them). The arithmetic of every frame
// is that of the plain Read<kind>, operation for operation and in the same
// order, so the bits are the same; only how many frames share an
// instruction differs. As in MixKernels.h, everything here lives in an
// unnamed namespace so that no copy built for one set can stand in for
// another's.
#pragma once

#include <emmintrin.h>
#include <xmmintrin.h>
#if defined(__AVX2__)
#include <immintrin.h>
#endif

#include <cstring>

#include "mixer/MixKernels.h"

namespace xmloop::kernels {

namespace {

inline int32_t FrameIndex(uint64_t q) { return static_cast<int32_t>(static_cast<uint32_t>(q >> 32)); }

// The windowed sinc of one frame up to its four pair sums: the eight
// products as two halves, added half to half (tap k with k + 4).
inline __m128 SincPairSums(const int16_t* data, uint64_t q) {
  const int16_t* taps = data + (FrameIndex(q) - kSincTapsBefore);
  const float* weights = kSincTable[SincPhase(q)];
#if defined(__AVX2__)
  const __m256i frames = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(taps)));
  const __m256 products = _mm256_mul_ps(_mm256_cvtepi32_ps(frames), _mm256_loadu_ps(weights));
  return _mm_add_ps(_mm256_castps256_ps128(products), _mm256_extractf128_ps(products, 1));
#else
  const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(taps));
  const __m128i low = _mm_srai_epi32(_mm_unpacklo_epi16(raw, raw), 16);
  const __m128i high = _mm_srai_epi32(_mm_unpackhi_epi16(raw, raw), 16);
  return _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(low), _mm_loadu_ps(weights)),
                    _mm_mul_ps(_mm_cvtepi32_ps(high), _mm_loadu_ps(weights + 4)));
#endif
}

// Four frames of the sinc, lane k the frame at q + k delta: their pair sums
// turned so that each vector holds one pair of all four, then the plain
// order lane by lane, (a0 + a2) + (a1 + a3).
inline __m128 SincFour(const int16_t* data, uint64_t q, uint64_t delta) {
  __m128 a0 = SincPairSums(data, q);
  __m128 a1 = SincPairSums(data, q + delta);
  __m128 a2 = SincPairSums(data, q + 2 * delta);
  __m128 a3 = SincPairSums(data, q + 3 * delta);
  _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
  return _mm_add_ps(_mm_add_ps(a0, a2), _mm_add_ps(a1, a3));
}

// One frame alone, for the last frames of a run.
inline float SincFrame(const int16_t* data, uint64_t q) {
  const __m128 a = SincPairSums(data, q);
  const __m128 b = _mm_add_ps(a, _mm_movehl_ps(a, a));
  return _mm_cvtss_f32(_mm_add_ss(b, _mm_shuffle_ps(b, b, 1)));
}

// Adds four frames' values times the gains into out as AddFrame does each
// (one product and one sum per value); with kRamp the gains run on frame by
// frame in the plain order.
template <bool kRamp>
inline void AddFour(float* out, __m128 x, float& left, float& right, float leftStep, float rightStep) {
  __m128 gainsLow;
  __m128 gainsHigh;
  if (kRamp) {
    alignas(16) float table[8];  // the gain pairs of the four frames, laid out like out
    for (int k = 0; k < 4; ++k) {
      table[2 * k] = left;
      table[2 * k + 1] = right;
      left += leftStep;
      right += rightStep;
    }
    gainsLow = _mm_load_ps(table);
    gainsHigh = _mm_load_ps(table + 4);
  } else {
    gainsLow = gainsHigh = _mm_setr_ps(left, right, left, right);
  }
  _mm_storeu_ps(out, _mm_add_ps(_mm_loadu_ps(out), _mm_mul_ps(_mm_unpacklo_ps(x, x), gainsLow)));
  _mm_storeu_ps(out + 4, _mm_add_ps(_mm_loadu_ps(out + 4), _mm_mul_ps(_mm_unpackhi_ps(x, x), gainsHigh)));
}

// The frames of one kind four at a time (Four), the rest one by one (One),
// with the gains steady or ramping frame by frame in the plain order.
template <bool kRamp, __m128 (*Four)(const int16_t*, uint64_t, uint64_t), float (*One)(const int16_t*, uint64_t)>
uint64_t MixInFours(const int16_t* data, uint64_t q, uint64_t delta, float* out, uint32_t count, RampGains& g) {
  // Kept in locals, as the stores to out could otherwise alias them.
  float left = g.left;
  float right = g.right;
  const float leftStep = g.leftStep;
  const float rightStep = g.rightStep;
  uint32_t i = count;
  for (; i >= 4; i -= 4, q += 4 * delta, out += 8) {
    AddFour<kRamp>(out, Four(data, q, delta), left, right, leftStep, rightStep);
  }
  for (; i != 0; --i, q += delta, out += 2) {
    AddFrame(out, One(data, q), left, right);
    if (kRamp) {
      left += leftStep;
      right += rightStep;
    }
  }
  g.left = left;
  g.right = right;
  return q;
}

template <bool kRamp>
uint64_t MixSinc(const int16_t* data, uint64_t q, uint64_t delta, float* out, uint32_t count, RampGains& g) {
  return MixInFours<kRamp, SincFour, SincFrame>(data, q, delta, out, count, g);
}

uint64_t SteadySinc(const int16_t* data, uint32_t /*readable*/, uint64_t q, uint64_t delta, float* out, uint32_t count,
                    float left, float right) {
  RampGains steadyGains{left, right, 0.0f, 0.0f};
  return MixSinc<false>(data, q, delta, out, count, steadyGains);
}

uint64_t RampSinc(const int16_t* data, uint32_t /*readable*/, uint64_t q, uint64_t delta, float* out, uint32_t count,
                  RampGains& gains) {
  return MixSinc<true>(data, q, delta, out, count, gains);
}

}  // namespace

}  // namespace xmloop::kernels
