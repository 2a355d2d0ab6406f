// The inner loops eight frames at a time with AVX2 (this file alone is
// compiled for it; the mixer calls it only on a CPU that has it).
#include <immintrin.h>

#include <cstring>

#include "mixer/MixKernels.h"
#include "mixer/MixKernelsWide.h"

namespace xmloop::engine::kernels {

namespace {

// Each frame and its successor as one 32-bit value (low half S[i], high half
// S[i + 1]) for the frame indices of the live lanes (sign bit set). When the
// frames lie within 16 of each other (first and last are the indices of the
// first and the last live frame), as at any step below about two frames, two
// plain loads of the frames there (one a frame later than the other) hold
// every pair, and a permute picks them; otherwise, or too near the end of the
// data, eight plain 32-bit reads when every lane is live (faster than the
// gather on the CPUs measured), a gather of the live lanes when not.
inline __m256i ReadPairs(const int16_t* data, uint32_t readable, __m256i indices, __m256i live, int32_t first,
                         int32_t last) {
  const int32_t base = first < last ? first : last;
  const int32_t span = first < last ? last - first : first - last;
  if (span <= 15 && base >= 0 && static_cast<uint32_t>(base) + 17 <= readable) {
    const __m256i even = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + base));
    const __m256i odd = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + base + 1));
    const __m256i offset = _mm256_sub_epi32(indices, _mm256_set1_epi32(base));
    const __m256i pair = _mm256_srli_epi32(offset, 1);
    const __m256 fromEven = _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(even, pair));
    const __m256 fromOdd = _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(odd, pair));
    return _mm256_castps_si256(_mm256_blendv_ps(fromEven, fromOdd, _mm256_castsi256_ps(_mm256_slli_epi32(offset, 31))));
  }
  if (_mm256_movemask_ps(_mm256_castsi256_ps(live)) == 0xFF) {
    alignas(32) int32_t at[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), indices);
    int32_t p[8];
    for (int k = 0; k < 8; ++k) std::memcpy(&p[k], data + at[k], 4);
    return _mm256_setr_epi32(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
  }
  return _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), reinterpret_cast<const int*>(data), indices, live, 2);
}

inline __m256i LowHalf(__m256i both) { return _mm256_srai_epi32(_mm256_slli_epi32(both, 16), 16); }
inline __m256i HighHalf(__m256i both) { return _mm256_srai_epi32(both, 16); }

// The values of the lanes' frames as the kind reads them, in the plain
// Read<kind>'s operations and order. Catmull-Rom reads two pairs per lane,
// S[i - 1] and S[i], then S[i + 1] and S[i + 2], each as linear reads its
// one (the frame before a sample's first is its zero lead).
template <Interpolation kKind>
inline __m256 Values(const int16_t* data, uint32_t readable, __m256i fractions, __m256i indices, __m256i live,
                     int32_t first, int32_t last) {
  const __m256 weights = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(fractions, 1)), _mm256_set1_ps(kWeightScale));
  if constexpr (kKind == Interpolation::Cubic) {
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i before = ReadPairs(data, readable, _mm256_sub_epi32(indices, one), live, first - 1, last - 1);
    const __m256i after = ReadPairs(data, readable, _mm256_add_epi32(indices, one), live, first + 1, last + 1);
    const __m256i s0 = LowHalf(before);
    const __m256i s1 = HighHalf(before);
    const __m256i s2 = LowHalf(after);
    const __m256i s3 = HighHalf(after);
    // a = s2 - s0, b = 2 s0 - 5 s1 + 4 s2 - s3, c = 3 (s1 - s2) + s3 - s0:
    // exact in 32 bits, whatever the order.
    const __m256i a = _mm256_sub_epi32(s2, s0);
    const __m256i b = _mm256_sub_epi32(
        _mm256_add_epi32(_mm256_sub_epi32(_mm256_slli_epi32(s0, 1), _mm256_add_epi32(_mm256_slli_epi32(s1, 2), s1)),
                         _mm256_slli_epi32(s2, 2)),
        s3);
    const __m256i d = _mm256_sub_epi32(s1, s2);
    const __m256i c = _mm256_sub_epi32(_mm256_add_epi32(_mm256_add_epi32(_mm256_add_epi32(d, d), d), s3), s0);
    const __m256 halfWeight = _mm256_mul_ps(_mm256_set1_ps(0.5f), weights);
    const __m256 inner = _mm256_add_ps(_mm256_cvtepi32_ps(b), _mm256_mul_ps(weights, _mm256_cvtepi32_ps(c)));
    const __m256 middle = _mm256_add_ps(_mm256_cvtepi32_ps(a), _mm256_mul_ps(weights, inner));
    return _mm256_add_ps(_mm256_cvtepi32_ps(s1), _mm256_mul_ps(halfWeight, middle));
  } else {
    const __m256i both = ReadPairs(data, readable, indices, live, first, last);
    const __m256i s0 = LowHalf(both);
    if constexpr (kKind == Interpolation::None) {
      return _mm256_cvtepi32_ps(s0);
    } else {
      const __m256i s1 = HighHalf(both);
      return _mm256_add_ps(_mm256_cvtepi32_ps(s0), _mm256_mul_ps(weights, _mm256_cvtepi32_ps(_mm256_sub_epi32(s1, s0))));
    }
  }
}

// The loop's state: the positions of the pass's frames 0-3 and 4-7 as two
// vectors of 64-bit sums, moved on exactly as the scalar position is, and the
// running gains.
struct State {
  uint64_t q;
  __m256i first;
  __m256i second;
  float left;
  float right;
};

// One pass of frames (8, or 1-7 at the end with the other lanes masked off).
// Picking the halves of the two position vectors lane by lane puts the
// frames in the order 0 1 4 5 | 2 3 6 7, which pairing each value with itself
// turns into output order without a move across the halves.
template <Interpolation kKind, bool kRamp, bool kPartial>
inline void Pass(const int16_t* data, uint32_t readable, uint64_t delta, float* out, uint32_t frames, State& s,
                 float leftStep, float rightStep) {
  const __m256i live = kPartial ? _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int32_t>(frames)),
                                                     _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7))
                                : _mm256_set1_epi32(-1);
  const __m256 a = _mm256_castsi256_ps(s.first);
  const __m256 b = _mm256_castsi256_ps(s.second);
  const __m256i fractions = _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
  const __m256i indices = _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
  const __m256 x = Values<kKind>(data, readable, fractions, indices, live,
                                 static_cast<int32_t>(static_cast<uint32_t>(s.q >> 32)),
                                 static_cast<int32_t>(static_cast<uint32_t>((s.q + (frames - 1) * delta) >> 32)));
  __m256 gainsLow;
  __m256 gainsHigh;
  if (kRamp) {
    alignas(32) float table[2 * 8] = {};  // the gain pairs of the pass, laid out like out
    for (uint32_t k = 0; k < frames; ++k) {
      table[2 * k] = s.left;
      table[2 * k + 1] = s.right;
      s.left += leftStep;
      s.right += rightStep;
    }
    gainsLow = _mm256_load_ps(table);
    gainsHigh = _mm256_load_ps(table + 8);
  } else {
    gainsLow = gainsHigh = _mm256_setr_ps(s.left, s.right, s.left, s.right, s.left, s.right, s.left, s.right);
  }
  const __m256 low = _mm256_mul_ps(_mm256_unpacklo_ps(x, x), gainsLow);
  const __m256 high = _mm256_mul_ps(_mm256_unpackhi_ps(x, x), gainsHigh);
  if (kPartial) {
    // Masked stores are slow on some CPUs: the products go through a table,
    // and each live value is added as the vector add would add it.
    alignas(32) float products[16];
    _mm256_store_ps(products, low);
    _mm256_store_ps(products + 8, high);
    for (uint32_t k = 0; k < 2 * frames; ++k) out[k] += products[k];
  } else {
    _mm256_storeu_ps(out, _mm256_add_ps(_mm256_loadu_ps(out), low));
    _mm256_storeu_ps(out + 8, _mm256_add_ps(_mm256_loadu_ps(out + 8), high));
  }
  const __m256i advance = _mm256_set1_epi64x(static_cast<int64_t>(delta * 8));
  s.first = _mm256_add_epi64(s.first, advance);
  s.second = _mm256_add_epi64(s.second, advance);
  s.q += delta * frames;
}

template <Interpolation kKind, bool kRamp>
uint64_t Mix(const int16_t* data, uint32_t readable, uint64_t q, uint64_t delta, float* out, uint32_t count,
             RampGains& g) {
  const __m256i first = _mm256_setr_epi64x(static_cast<int64_t>(q), static_cast<int64_t>(q + delta),
                                           static_cast<int64_t>(q + 2 * delta), static_cast<int64_t>(q + 3 * delta));
  // Kept in locals, as the stores to out could otherwise alias them.
  State s{q, first, _mm256_add_epi64(first, _mm256_set1_epi64x(static_cast<int64_t>(delta * 4))), g.left, g.right};
  const float leftStep = g.leftStep;
  const float rightStep = g.rightStep;
  uint32_t i = count;
  for (; i >= 8; i -= 8, out += 16) Pass<kKind, kRamp, false>(data, readable, delta, out, 8, s, leftStep, rightStep);
  if (i != 0) Pass<kKind, kRamp, true>(data, readable, delta, out, i, s, leftStep, rightStep);
  g.left = s.left;
  g.right = s.right;
  return s.q;
}

template <Interpolation kKind>
uint64_t SteadyAvx2(const int16_t* data, uint32_t readable, uint64_t q, uint64_t delta, float* out, uint32_t count, float left,
                    float right) {
  RampGains steadyGains{left, right, 0.0f, 0.0f};
  return Mix<kKind, false>(data, readable, q, delta, out, count, steadyGains);
}

template <Interpolation kKind>
uint64_t RampAvx2(const int16_t* data, uint32_t readable, uint64_t q, uint64_t delta, float* out, uint32_t count, RampGains& gains) {
  return Mix<kKind, true>(data, readable, q, delta, out, count, gains);
}

// Sixteen values per pass, as the SSE2 form does eight; the pack works
// within each half, so the halves' middle quarters are swapped back.
void ConvertAvx2(const float* area, int16_t* out, size_t samples) {
  const __m256 highest = _mm256_set1_ps(32767.0f);
  size_t i = 0;
  for (; i + 16 <= samples; i += 16) {
    const __m256i a = _mm256_cvtps_epi32(_mm256_min_ps(highest, _mm256_loadu_ps(area + i)));
    const __m256i b = _mm256_cvtps_epi32(_mm256_min_ps(highest, _mm256_loadu_ps(area + i + 8)));
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), _MM_SHUFFLE(3, 1, 2, 0));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), packed);
  }
  for (; i < samples; ++i) out[i] = ConvertOne(area[i]);
}

}  // namespace

const Kernels kAvx2Kernels = {{SteadyAvx2<Interpolation::None>, SteadyAvx2<Interpolation::Linear>,
                                SteadyAvx2<Interpolation::Cubic>, SteadySinc},
                               {RampAvx2<Interpolation::None>, RampAvx2<Interpolation::Linear>,
                                RampAvx2<Interpolation::Cubic>, RampSinc},
                               ConvertAvx2};

}  // namespace xmloop::engine::kernels
