// The inner loops sixteen frames at a time with AVX-512 (this file alone is
// compiled for it; the mixer calls it only on a CPU that has it).
#include <immintrin.h>

#include "mixer/MixKernels.h"

namespace xmloop::kernels {

namespace {

// Each frame and its successor as one 32-bit value (low half S[i], high half
// S[i + 1]) for sixteen frame indices. When the sixteen lie within 31 frames
// of each other, as at any step below about two frames, one plain load of the
// 32 frames there holds every pair, and a permute of 16-bit values picks
// them; otherwise, or too near the end of the data, a gather reads them.
inline __m512i ReadPairs(const int16_t* data, uint32_t readable, __m512i indices, int32_t first, int32_t last) {
  const int32_t base = first < last ? first : last;
  const int32_t span = first < last ? last - first : first - last;
  if (span <= 30 && base >= 0 && static_cast<uint32_t>(base) + 32 <= readable) {
    const __m512i window = _mm512_loadu_si512(data + base);
    const __m512i offset = _mm512_sub_epi32(indices, _mm512_set1_epi32(base));
    // Low half: the frame's offset; high half: the next one's.
    const __m512i both = _mm512_or_si512(offset, _mm512_slli_epi32(_mm512_add_epi32(offset, _mm512_set1_epi32(1)), 16));
    return _mm512_permutexvar_epi16(both, window);
  }
  return _mm512_i32gather_epi32(indices, data, 2);
}

// Sixteen frames per pass, laid out as in the AVX2 form: picking the halves
// of the two position vectors lane by lane gives the frames 0 1 8 9 | 2 3
// 10 11 | ..., which pairing each value with itself turns into output order.
template <bool kRamp>
uint64_t Mix(const int16_t* data, uint32_t readable, uint64_t q, uint64_t delta, float* out, uint32_t count, const float* table,
             float left, float right) {
  const __m512 steady = _mm512_setr_ps(left, right, left, right, left, right, left, right, left, right, left, right,
                                       left, right, left, right);
  const __m512 weightScale = _mm512_set1_ps(kWeightScale);
  const __m512i advance = _mm512_set1_epi64(static_cast<int64_t>(delta * 16));
  const auto at = [q, delta](uint64_t k) { return static_cast<int64_t>(q + k * delta); };
  __m512i first = _mm512_setr_epi64(at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7));
  __m512i second = _mm512_add_epi64(first, _mm512_set1_epi64(static_cast<int64_t>(delta * 8)));
  uint32_t i = count;
  for (; i >= 16; i -= 16, out += 32) {
    const __m512 a = _mm512_castsi512_ps(first);
    const __m512 b = _mm512_castsi512_ps(second);
    const __m512i fractions = _mm512_castps_si512(_mm512_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m512i indices = _mm512_castps_si512(_mm512_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    const __m512i both = ReadPairs(data, readable, indices, static_cast<int32_t>(static_cast<uint32_t>(q >> 32)),
                                   static_cast<int32_t>(static_cast<uint32_t>((q + 15 * delta) >> 32)));
    const __m512i s0 = _mm512_srai_epi32(_mm512_slli_epi32(both, 16), 16);
    const __m512i s1 = _mm512_srai_epi32(both, 16);
    const __m512 weights = _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_srli_epi32(fractions, 1)), weightScale);
    const __m512 x =
        _mm512_add_ps(_mm512_cvtepi32_ps(s0), _mm512_mul_ps(weights, _mm512_cvtepi32_ps(_mm512_sub_epi32(s1, s0))));
    const __m512 gainsLow = kRamp ? _mm512_loadu_ps(table) : steady;
    const __m512 gainsHigh = kRamp ? _mm512_loadu_ps(table + 16) : steady;
    const __m512 low = _mm512_mul_ps(_mm512_unpacklo_ps(x, x), gainsLow);
    const __m512 high = _mm512_mul_ps(_mm512_unpackhi_ps(x, x), gainsHigh);
    _mm512_storeu_ps(out, _mm512_add_ps(_mm512_loadu_ps(out), low));
    _mm512_storeu_ps(out + 16, _mm512_add_ps(_mm512_loadu_ps(out + 16), high));
    first = _mm512_add_epi64(first, advance);
    second = _mm512_add_epi64(second, advance);
    q += delta * 16;
    if (kRamp) table += 32;  // the steady form has no table
  }
  for (; i != 0; --i, q += delta, out += 2) {
    AddFrame(out, Interpolate(data, q), kRamp ? table[0] : left, kRamp ? table[1] : right);
    if (kRamp) table += 2;
  }
  return q;
}

uint64_t SteadyAvx512(const int16_t* data, uint32_t readable, uint64_t q, uint64_t delta, float* out, uint32_t count, float left,
                      float right) {
  return Mix<false>(data, readable, q, delta, out, count, nullptr, left, right);
}

uint64_t RampAvx512(const int16_t* data, uint32_t readable, uint64_t q, uint64_t delta, float* out, uint32_t count,
                    const float* gains) {
  return Mix<true>(data, readable, q, delta, out, count, gains, 0.0f, 0.0f);
}

// Sixteen values per pass; the narrowing saturates, and limiting from 32767
// up keeps a NaN (min returns its second operand then), which the conversion
// turns into 0x80000000 and so -32768.
void ConvertAvx512(const float* area, int16_t* out, size_t samples) {
  const __m512 highest = _mm512_set1_ps(32767.0f);
  size_t i = 0;
  for (; i + 16 <= samples; i += 16) {
    const __m512i a = _mm512_cvtps_epi32(_mm512_min_ps(highest, _mm512_loadu_ps(area + i)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm512_cvtsepi32_epi16(a));
  }
  for (; i < samples; ++i) out[i] = ConvertOne(area[i]);
}

}  // namespace

const Kernels kAvx512Kernels = {SteadyAvx512, RampAvx512, ConvertAvx512};

}  // namespace xmloop::kernels
