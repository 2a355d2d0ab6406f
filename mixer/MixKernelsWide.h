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

namespace xmloop::engine::kernels {

namespace {

inline int32_t FrameIndex(uint64_t q) { return static_cast<int32_t>(static_cast<uint32_t>(q >> 32)); }

// The sinc of one frame up to its four sums of four (tap k with k + 4, k +
// 8 and k + 12, in the plain order: (k + (k + 8)) + ((k + 4) + (k + 12))):
// the sixteen weighted products as halves added half to half, twice. A
// phase's weights start on a 64-byte boundary.
inline __m128 SincPairSums(SincKernel kernel, const int16_t* data, uint64_t q);

#if defined(__AVX2__)  // and the AVX-512 path
// The sinc of one frame up to its eight pair sums (tap k with k + 8).
inline __m256 SincEights(SincKernel kernel, const int16_t* data, uint64_t q) {
  const int16_t* taps = data + (FrameIndex(q) - kSincTapsBefore);
  const float* w = SincWeights(kernel, q);
#if defined(__AVX512F__)
  // One vector of sixteen: fewer instructions, though each takes two passes
  // on CPUs that split AVX-512 in halves.
  const __m512 frames = _mm512_cvtepi32_ps(_mm512_cvtepi16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(taps))));
  const __m512 products = _mm512_mul_ps(frames, _mm512_load_ps(w));
  return _mm256_add_ps(_mm512_castps512_ps256(products),
                       _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(products), 1)));
#else
  const __m256 low = _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(taps))));
  const __m256 high =
      _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(taps + 8))));
  return _mm256_add_ps(_mm256_mul_ps(low, _mm256_load_ps(w)), _mm256_mul_ps(high, _mm256_load_ps(w + 8)));
#endif
}

inline __m128 SincPairSums(SincKernel kernel, const int16_t* data, uint64_t q) {
  const __m256 eights = SincEights(kernel, data, q);
  return _mm_add_ps(_mm256_castps256_ps128(eights), _mm256_extractf128_ps(eights, 1));
}

// Four frames of the sinc, lane k the frame at q + k delta, in the plain
// order: the halves of two frames' pair sums side by side and added (b, the
// sums of four, of frames 0 and 1, then of 2 and 3), interleaved so that
// one sum makes (b0 + b2) and (b1 + b3) of all four, and those two added.
inline __m128 SincFour(SincKernel kernel, const int16_t* data, uint64_t q, uint64_t delta) {
  const __m256 e0 = SincEights(kernel, data, q);
  const __m256 e1 = SincEights(kernel, data, q + delta);
  const __m256 e2 = SincEights(kernel, data, q + 2 * delta);
  const __m256 e3 = SincEights(kernel, data, q + 3 * delta);
  const __m256 b01 = _mm256_add_ps(_mm256_permute2f128_ps(e0, e1, 0x20), _mm256_permute2f128_ps(e0, e1, 0x31));
  const __m256 b23 = _mm256_add_ps(_mm256_permute2f128_ps(e2, e3, 0x20), _mm256_permute2f128_ps(e2, e3, 0x31));
  // Lanes: f0 f2 of (b0 + b2), then of (b1 + b3); the upper half f1 f3.
  const __m256 halves = _mm256_add_ps(_mm256_unpacklo_ps(b01, b23), _mm256_unpackhi_ps(b01, b23));
  const __m256 sums = _mm256_add_ps(halves, _mm256_shuffle_ps(halves, halves, _MM_SHUFFLE(3, 2, 3, 2)));
  return _mm_unpacklo_ps(_mm256_castps256_ps128(sums), _mm256_extractf128_ps(sums, 1));
}
#else
inline __m128 SincPairSums(SincKernel kernel, const int16_t* data, uint64_t q) {
  const int16_t* taps = data + (FrameIndex(q) - kSincTapsBefore);
  const float* w = SincWeights(kernel, q);
  const __m128i raw0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(taps));
  const __m128i raw1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(taps + 8));
  const __m128 p0 = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(raw0, raw0), 16)), _mm_load_ps(w));
  const __m128 p1 = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(raw0, raw0), 16)), _mm_load_ps(w + 4));
  const __m128 p2 = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(raw1, raw1), 16)), _mm_load_ps(w + 8));
  const __m128 p3 = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(raw1, raw1), 16)), _mm_load_ps(w + 12));
  return _mm_add_ps(_mm_add_ps(p0, p2), _mm_add_ps(p1, p3));
}

// Four frames of the sinc, lane k the frame at q + k delta: their sums of
// four turned so that each vector holds one of them for all four frames,
// then the plain order lane by lane, (b0 + b2) + (b1 + b3).
inline __m128 SincFour(SincKernel kernel, const int16_t* data, uint64_t q, uint64_t delta) {
  __m128 a0 = SincPairSums(kernel, data, q);
  __m128 a1 = SincPairSums(kernel, data, q + delta);
  __m128 a2 = SincPairSums(kernel, data, q + 2 * delta);
  __m128 a3 = SincPairSums(kernel, data, q + 3 * delta);
  _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
  return _mm_add_ps(_mm_add_ps(a0, a2), _mm_add_ps(a1, a3));
}
#endif

// One frame alone, for the last frames of a run.
inline float SincFrame(SincKernel kernel, const int16_t* data, uint64_t q) {
  const __m128 a = SincPairSums(kernel, data, q);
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

// The sinc's frames as MixInFours mixes the others', with the kernel of the
// voice's step.
template <bool kRamp>
uint64_t MixSinc(const int16_t* data, uint64_t q, uint64_t delta, float* out, uint32_t count, RampGains& g) {
  const SincKernel kernel = SincKernelFor(StrideOf(delta));
  float left = g.left;
  float right = g.right;
  const float leftStep = g.leftStep;
  const float rightStep = g.rightStep;
  uint32_t i = count;
  for (; i >= 4; i -= 4, q += 4 * delta, out += 8) {
    AddFour<kRamp>(out, SincFour(kernel, data, q, delta), left, right, leftStep, rightStep);
  }
  for (; i != 0; --i, q += delta, out += 2) {
    AddFrame(out, SincFrame(kernel, data, q), left, right);
    if (kRamp) {
      left += leftStep;
      right += rightStep;
    }
  }
  g.left = left;
  g.right = right;
  return q;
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

}  // namespace xmloop::engine::kernels
