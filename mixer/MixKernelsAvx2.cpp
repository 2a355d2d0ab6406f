// The inner loops eight frames at a time with AVX2 (this file alone is
// compiled for it; the mixer calls it only on a CPU that has it).
#include <immintrin.h>

#include "mixer/MixKernels.h"

namespace xmloop::kernels {

namespace {

// Each frame and its successor as one 32-bit value (low half S[i], high half
// S[i + 1]) for eight frame indices. When the eight lie within 16 frames of
// each other, as at any step below about two frames, two plain loads of the
// frames there (one a frame later than the other) hold every pair, and a
// permute picks them; otherwise, or too near the end of the data, a gather
// reads them.
inline __m256i ReadPairs(const int16_t* data, uint32_t readable, __m256i indices, int32_t first, int32_t last) {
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
  return _mm256_i32gather_epi32(reinterpret_cast<const int*>(data), indices, 2);
}

// Eight frames per pass. The positions of frames 0-3 and 4-7 advance as two
// vectors of 64-bit sums, exactly as the scalar position does; picking their
// halves lane by lane puts the frames in the order 0 1 4 5 | 2 3 6 7, which
// pairing each value with itself turns into output order without a move
// across the halves.
template <bool kRamp>
uint64_t Mix(const int16_t* data, uint32_t readable, uint64_t q, uint64_t delta, float* out, uint32_t count, const float* table,
             float left, float right) {
  const __m256 steady = _mm256_setr_ps(left, right, left, right, left, right, left, right);
  const __m256 weightScale = _mm256_set1_ps(kWeightScale);
  const __m256i advance = _mm256_set1_epi64x(static_cast<int64_t>(delta * 8));
  __m256i first = _mm256_setr_epi64x(static_cast<int64_t>(q), static_cast<int64_t>(q + delta),
                                     static_cast<int64_t>(q + 2 * delta), static_cast<int64_t>(q + 3 * delta));
  __m256i second = _mm256_add_epi64(first, _mm256_set1_epi64x(static_cast<int64_t>(delta * 4)));
  uint32_t i = count;
  for (; i >= 8; i -= 8, out += 16) {
    const __m256 a = _mm256_castsi256_ps(first);
    const __m256 b = _mm256_castsi256_ps(second);
    const __m256i fractions = _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m256i indices = _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    const __m256i both = ReadPairs(data, readable, indices, static_cast<int32_t>(static_cast<uint32_t>(q >> 32)),
                                   static_cast<int32_t>(static_cast<uint32_t>((q + 7 * delta) >> 32)));
    const __m256i s0 = _mm256_srai_epi32(_mm256_slli_epi32(both, 16), 16);
    const __m256i s1 = _mm256_srai_epi32(both, 16);
    const __m256 weights = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(fractions, 1)), weightScale);
    const __m256 x =
        _mm256_add_ps(_mm256_cvtepi32_ps(s0), _mm256_mul_ps(weights, _mm256_cvtepi32_ps(_mm256_sub_epi32(s1, s0))));
    const __m256 gainsLow = kRamp ? _mm256_loadu_ps(table) : steady;
    const __m256 gainsHigh = kRamp ? _mm256_loadu_ps(table + 8) : steady;
    const __m256 low = _mm256_mul_ps(_mm256_unpacklo_ps(x, x), gainsLow);
    const __m256 high = _mm256_mul_ps(_mm256_unpackhi_ps(x, x), gainsHigh);
    _mm256_storeu_ps(out, _mm256_add_ps(_mm256_loadu_ps(out), low));
    _mm256_storeu_ps(out + 8, _mm256_add_ps(_mm256_loadu_ps(out + 8), high));
    first = _mm256_add_epi64(first, advance);
    second = _mm256_add_epi64(second, advance);
    q += delta * 8;
    if (kRamp) table += 16;  // the steady form has no table
  }
  for (; i != 0; --i, q += delta, out += 2) {
    AddFrame(out, Interpolate(data, q), kRamp ? table[0] : left, kRamp ? table[1] : right);
    if (kRamp) table += 2;
  }
  return q;
}

uint64_t SteadyAvx2(const int16_t* data, uint32_t readable, uint64_t q, uint64_t delta, float* out, uint32_t count, float left,
                    float right) {
  return Mix<false>(data, readable, q, delta, out, count, nullptr, left, right);
}

uint64_t RampAvx2(const int16_t* data, uint32_t readable, uint64_t q, uint64_t delta, float* out, uint32_t count, const float* gains) {
  return Mix<true>(data, readable, q, delta, out, count, gains, 0.0f, 0.0f);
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

const Kernels kAvx2Kernels = {SteadyAvx2, RampAvx2, ConvertAvx2};

}  // namespace xmloop::kernels
