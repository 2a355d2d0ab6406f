// The inner loops four frames at a time with SSE2 (every x86-64 CPU has it).
#include <emmintrin.h>

#include <cstring>

#include "mixer/MixKernels.h"
#include "mixer/MixKernelsWide.h"

namespace xmloop::engine::kernels {

namespace {

// Four frames per pass; with kRamp the gains come from the table, four
// pairs at a time, otherwise they are the constant pair.
template <bool kRamp>
uint64_t Mix(const int16_t* data, uint32_t /*readable*/, uint64_t q, uint64_t delta, float* out, uint32_t count,
             RampGains& g) {
  // Kept in locals, as the stores to out could otherwise alias them.
  float left = g.left;
  float right = g.right;
  const float leftStep = g.leftStep;
  const float rightStep = g.rightStep;
  alignas(64) float table[2 * 4];  // the gain pairs of one pass, laid out like out
  const __m128 steady = _mm_setr_ps(left, right, left, right);
  const __m128 weightScale = _mm_set1_ps(kWeightScale);
  uint32_t i = count;
  for (; i >= 4; i -= 4, out += 8) {
    const uint64_t q1 = q + delta;
    const uint64_t q2 = q1 + delta;
    const uint64_t q3 = q2 + delta;
    // Each frame and its successor in one 32-bit read: low half S[i], high
    // half S[i + 1].
    int32_t p0, p1, p2, p3;
    std::memcpy(&p0, data + static_cast<int32_t>(static_cast<uint32_t>(q >> 32)), 4);
    std::memcpy(&p1, data + static_cast<int32_t>(static_cast<uint32_t>(q1 >> 32)), 4);
    std::memcpy(&p2, data + static_cast<int32_t>(static_cast<uint32_t>(q2 >> 32)), 4);
    std::memcpy(&p3, data + static_cast<int32_t>(static_cast<uint32_t>(q3 >> 32)), 4);
    const __m128i both = _mm_setr_epi32(p0, p1, p2, p3);
    const __m128i s0 = _mm_srai_epi32(_mm_slli_epi32(both, 16), 16);
    const __m128i s1 = _mm_srai_epi32(both, 16);
    const __m128i fractions = _mm_setr_epi32(static_cast<int32_t>(static_cast<uint32_t>(q)),
                                             static_cast<int32_t>(static_cast<uint32_t>(q1)),
                                             static_cast<int32_t>(static_cast<uint32_t>(q2)),
                                             static_cast<int32_t>(static_cast<uint32_t>(q3)));
    const __m128 weights = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(fractions, 1)), weightScale);
    const __m128 x = _mm_add_ps(_mm_cvtepi32_ps(s0), _mm_mul_ps(weights, _mm_cvtepi32_ps(_mm_sub_epi32(s1, s0))));
    if (kRamp) {
      for (int k = 0; k < 4; ++k) {
        table[2 * k] = left;
        table[2 * k + 1] = right;
        left += leftStep;
        right += rightStep;
      }
    }
    const __m128 gainsLow = kRamp ? _mm_loadu_ps(table) : steady;
    const __m128 gainsHigh = kRamp ? _mm_loadu_ps(table + 4) : steady;
    const __m128 low = _mm_mul_ps(_mm_unpacklo_ps(x, x), gainsLow);
    const __m128 high = _mm_mul_ps(_mm_unpackhi_ps(x, x), gainsHigh);
    _mm_storeu_ps(out, _mm_add_ps(_mm_loadu_ps(out), low));
    _mm_storeu_ps(out + 4, _mm_add_ps(_mm_loadu_ps(out + 4), high));
    q = q3 + delta;
  }
  for (; i != 0; --i, q += delta, out += 2) {
    AddFrame(out, Interpolate(data, q), left, right);
    if (kRamp) {
      left += leftStep;
      right += rightStep;
    }
  }
  g.left = left;
  g.right = right;
  return q;
}

uint64_t SteadySse2(const int16_t* data, uint32_t readable, uint64_t q, uint64_t delta, float* out, uint32_t count, float left,
                    float right) {
  RampGains steadyGains{left, right, 0.0f, 0.0f};
  return Mix<false>(data, readable, q, delta, out, count, steadyGains);
}

uint64_t RampSse2(const int16_t* data, uint32_t readable, uint64_t q, uint64_t delta, float* out, uint32_t count, RampGains& gains) {
  return Mix<true>(data, readable, q, delta, out, count, gains);
}

// Four frames of Catmull-Rom at once, lane k the frame at q + k delta: the
// four frames around each position read as one 64-bit piece and turned into
// four vectors (the frame before, at, and the two after), then the plain
// arithmetic lane by lane.
inline __m128 CubicFour(const int16_t* data, uint64_t q, uint64_t delta) {
  const uint64_t q1 = q + delta;
  const uint64_t q2 = q1 + delta;
  const uint64_t q3 = q2 + delta;
  int64_t around[4];
  std::memcpy(&around[0], data + FrameIndex(q) - 1, 8);
  std::memcpy(&around[1], data + FrameIndex(q1) - 1, 8);
  std::memcpy(&around[2], data + FrameIndex(q2) - 1, 8);
  std::memcpy(&around[3], data + FrameIndex(q3) - 1, 8);
  // Rows: frames 0 and 1 of the four positions, then 2 and 3.
  const __m128i r01 = _mm_set_epi64x(around[1], around[0]);  // p0: s0 s1 s2 s3 | p1: s0 s1 s2 s3
  const __m128i r23 = _mm_set_epi64x(around[3], around[2]);
  const __m128i lo = _mm_unpacklo_epi16(r01, _mm_unpackhi_epi64(r01, r01));  // p0s0 p1s0 p0s1 p1s1 ...
  const __m128i hi = _mm_unpacklo_epi16(r23, _mm_unpackhi_epi64(r23, r23));
  const __m128i s01 = _mm_unpacklo_epi32(lo, hi);  // p0s0 p1s0 p2s0 p3s0 | p0s1 p1s1 p2s1 p3s1
  const __m128i s23 = _mm_unpackhi_epi32(lo, hi);  // the same for s2 and s3
  const __m128i s0 = _mm_srai_epi32(_mm_unpacklo_epi16(s01, s01), 16);
  const __m128i s1 = _mm_srai_epi32(_mm_unpackhi_epi16(s01, s01), 16);
  const __m128i s2 = _mm_srai_epi32(_mm_unpacklo_epi16(s23, s23), 16);
  const __m128i s3 = _mm_srai_epi32(_mm_unpackhi_epi16(s23, s23), 16);
  // a = s2 - s0, b = 2 s0 - 5 s1 + 4 s2 - s3, c = 3 (s1 - s2) + s3 - s0:
  // exact in 32 bits, whatever the order.
  const __m128i a = _mm_sub_epi32(s2, s0);
  const __m128i b = _mm_sub_epi32(_mm_add_epi32(_mm_sub_epi32(_mm_slli_epi32(s0, 1), _mm_add_epi32(_mm_slli_epi32(s1, 2), s1)),
                                                _mm_slli_epi32(s2, 2)),
                                  s3);
  const __m128i d = _mm_sub_epi32(s1, s2);
  const __m128i c = _mm_sub_epi32(_mm_add_epi32(_mm_add_epi32(_mm_add_epi32(d, d), d), s3), s0);
  const __m128i fractions = _mm_setr_epi32(static_cast<int32_t>(static_cast<uint32_t>(q)),
                                           static_cast<int32_t>(static_cast<uint32_t>(q1)),
                                           static_cast<int32_t>(static_cast<uint32_t>(q2)),
                                           static_cast<int32_t>(static_cast<uint32_t>(q3)));
  const __m128 w = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(fractions, 1)), _mm_set1_ps(kWeightScale));
  const __m128 halfWeight = _mm_mul_ps(_mm_set1_ps(0.5f), w);
  const __m128 inner = _mm_add_ps(_mm_cvtepi32_ps(b), _mm_mul_ps(w, _mm_cvtepi32_ps(c)));
  const __m128 middle = _mm_add_ps(_mm_cvtepi32_ps(a), _mm_mul_ps(w, inner));
  return _mm_add_ps(_mm_cvtepi32_ps(s1), _mm_mul_ps(halfWeight, middle));
}

template <bool kRamp>
uint64_t MixCubic(const int16_t* data, uint64_t q, uint64_t delta, float* out, uint32_t count, RampGains& g) {
  return MixInFours<kRamp, CubicFour, InterpolateCubic>(data, q, delta, out, count, g);
}

uint64_t SteadyCubic(const int16_t* data, uint32_t /*readable*/, uint64_t q, uint64_t delta, float* out, uint32_t count,
                     float left, float right) {
  RampGains steadyGains{left, right, 0.0f, 0.0f};
  return MixCubic<false>(data, q, delta, out, count, steadyGains);
}

uint64_t RampCubic(const int16_t* data, uint32_t /*readable*/, uint64_t q, uint64_t delta, float* out, uint32_t count,
                   RampGains& gains) {
  return MixCubic<true>(data, q, delta, out, count, gains);
}

// Eight values per pass: the conversion rounds in the current mode (nearest,
// ties to even) and gives 0x80000000 for anything out of range or a NaN,
// which the saturating pack turns into -32768. Values from 32767 up are
// limited first; min returns its second operand when either is a NaN, so a
// NaN goes through to the conversion.
void ConvertSse2(const float* area, int16_t* out, size_t samples) {
  const __m128 highest = _mm_set1_ps(32767.0f);
  size_t i = 0;
  for (; i + 8 <= samples; i += 8) {
    const __m128i a = _mm_cvtps_epi32(_mm_min_ps(highest, _mm_loadu_ps(area + i)));
    const __m128i b = _mm_cvtps_epi32(_mm_min_ps(highest, _mm_loadu_ps(area + i + 4)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(a, b));
  }
  for (; i < samples; ++i) out[i] = ConvertOne(area[i]);
}

}  // namespace

const Kernels kSse2Kernels = {
    {nullptr, SteadySse2, SteadyCubic, SteadySinc}, {nullptr, RampSse2, RampCubic, RampSinc}, ConvertSse2};

}  // namespace xmloop::engine::kernels
