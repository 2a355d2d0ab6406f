// The inner loops sixteen frames at a time with AVX-512 (this file alone is
// compiled for it; the mixer calls it only on a CPU that has it).
#include <immintrin.h>

#include "mixer/MixKernels.h"
#include "mixer/MixKernelsWide.h"

namespace xmloop::engine::kernels {

namespace {

// Each frame and its successor as one 32-bit value (low half S[i], high half
// S[i + 1]) for the frame indices of the lanes in live. When the frames lie
// within 31 of each other (first and last are the indices of the first and
// the last live frame), as at any step below about two frames, one plain
// load of the 32 frames there holds every pair, and a permute of 16-bit
// values picks them; within 63 (steps to about four frames), two loads and
// a permute across both; otherwise, or too near the end of the data, a
// gather reads the live lanes.
inline __m512i ReadPairs(const int16_t* data, uint32_t readable, __m512i indices, __mmask16 live, int32_t first,
                         int32_t last) {
  const int32_t base = first < last ? first : last;
  const int32_t span = first < last ? last - first : first - last;
  if (span <= 62 && base >= 0 && static_cast<uint32_t>(base) + 64 <= readable) {
    const __m512i offset = _mm512_sub_epi32(indices, _mm512_set1_epi32(base));
    // Low half: the frame's offset; high half: the next one's.
    const __m512i both = _mm512_or_si512(offset, _mm512_slli_epi32(_mm512_add_epi32(offset, _mm512_set1_epi32(1)), 16));
    const __m512i window = _mm512_loadu_si512(data + base);
    if (span <= 30) return _mm512_permutexvar_epi16(both, window);
    return _mm512_permutex2var_epi16(window, both, _mm512_loadu_si512(data + base + 32));
  }
  return _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), live, indices, data, 2);
}

// The frames around each lane's index for Catmull-Rom: before holds S[i - 1]
// and S[i] (low and high half), after S[i + 1] and S[i + 2]. Within 28 of
// each other, one load of the 32 frames from the one before the lowest index
// holds them all and two permutes pick them; within 60, two loads of 32 and
// two permutes across both; otherwise the live lanes are gathered (the frame
// before a sample's first is its zero lead).
inline void ReadAround(const int16_t* data, uint32_t readable, __m512i indices, __mmask16 live, int32_t first,
                       int32_t last, __m512i& before, __m512i& after) {
  const int32_t base = (first < last ? first : last) - 1;
  const int32_t span = first < last ? last - first : first - last;
  if (span <= 60 && base >= 0 && static_cast<uint32_t>(base) + 64 <= readable) {
    const __m512i window = _mm512_loadu_si512(data + base);
    const __m512i offset = _mm512_sub_epi32(indices, _mm512_set1_epi32(base + 1));
    const __m512i one = _mm512_set1_epi32(1);
    const __m512i pairBefore = _mm512_or_si512(offset, _mm512_slli_epi32(_mm512_add_epi32(offset, one), 16));
    const __m512i pairAfter = _mm512_add_epi32(pairBefore, _mm512_set1_epi32(0x00020002));
    if (span <= 28) {
      before = _mm512_permutexvar_epi16(pairBefore, window);
      after = _mm512_permutexvar_epi16(pairAfter, window);
    } else {
      const __m512i next = _mm512_loadu_si512(data + base + 32);
      before = _mm512_permutex2var_epi16(window, pairBefore, next);
      after = _mm512_permutex2var_epi16(window, pairAfter, next);
    }
    return;
  }
  const __m512i one = _mm512_set1_epi32(1);
  before = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), live, _mm512_sub_epi32(indices, one), data, 2);
  after = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), live, _mm512_add_epi32(indices, one), data, 2);
}

inline __m512i LowHalf(__m512i both) { return _mm512_srai_epi32(_mm512_slli_epi32(both, 16), 16); }
inline __m512i HighHalf(__m512i both) { return _mm512_srai_epi32(both, 16); }

// The values of the lanes' frames as the kind reads them, in the plain
// Read<kind>'s operations and order.
template <Interpolation kKind>
inline __m512 Values(const int16_t* data, uint32_t readable, __m512i fractions, __m512i indices, __mmask16 live,
                     int32_t first, int32_t last) {
  const __m512 weights = _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_srli_epi32(fractions, 1)), _mm512_set1_ps(kWeightScale));
  if constexpr (kKind == Interpolation::Cubic) {
    __m512i before;
    __m512i after;
    ReadAround(data, readable, indices, live, first, last, before, after);
    const __m512i s0 = LowHalf(before);
    const __m512i s1 = HighHalf(before);
    const __m512i s2 = LowHalf(after);
    const __m512i s3 = HighHalf(after);
    // a = s2 - s0, b = 2 s0 - 5 s1 + 4 s2 - s3, c = 3 (s1 - s2) + s3 - s0:
    // exact in 32 bits, whatever the order.
    const __m512i a = _mm512_sub_epi32(s2, s0);
    const __m512i b = _mm512_sub_epi32(
        _mm512_add_epi32(_mm512_sub_epi32(_mm512_slli_epi32(s0, 1), _mm512_add_epi32(_mm512_slli_epi32(s1, 2), s1)),
                         _mm512_slli_epi32(s2, 2)),
        s3);
    const __m512i d = _mm512_sub_epi32(s1, s2);
    const __m512i c = _mm512_sub_epi32(_mm512_add_epi32(_mm512_add_epi32(_mm512_add_epi32(d, d), d), s3), s0);
    const __m512 halfWeight = _mm512_mul_ps(_mm512_set1_ps(0.5f), weights);
    const __m512 inner = _mm512_add_ps(_mm512_cvtepi32_ps(b), _mm512_mul_ps(weights, _mm512_cvtepi32_ps(c)));
    const __m512 middle = _mm512_add_ps(_mm512_cvtepi32_ps(a), _mm512_mul_ps(weights, inner));
    return _mm512_add_ps(_mm512_cvtepi32_ps(s1), _mm512_mul_ps(halfWeight, middle));
  } else {
    const __m512i both = ReadPairs(data, readable, indices, live, first, last);
    const __m512i s0 = LowHalf(both);
    if constexpr (kKind == Interpolation::None) {
      return _mm512_cvtepi32_ps(s0);
    } else {
      const __m512i s1 = HighHalf(both);
      return _mm512_add_ps(_mm512_cvtepi32_ps(s0), _mm512_mul_ps(weights, _mm512_cvtepi32_ps(_mm512_sub_epi32(s1, s0))));
    }
  }
}

// The loop's state: the positions of the pass's frames 0-7 and 8-15 as two
// vectors of 64-bit sums, moved on exactly as the scalar position is, and the
// running gains.
struct State {
  uint64_t q;
  __m512i first;
  __m512i second;
  float left;
  float right;
};

// One pass of frames (16, or 1-15 at the end with the other lanes masked
// off). Picking the halves of the two position vectors lane by lane gives
// the frames in the order 0 1 8 9 | 2 3 10 11 | ..., which pairing each
// value with itself turns into output order.
template <Interpolation kKind, bool kRamp, bool kPartial>
inline void Pass(const int16_t* data, uint32_t readable, uint64_t delta, float* out, uint32_t frames, State& s,
                 float leftStep, float rightStep) {
  const __m512i frameOfLane = _mm512_setr_epi32(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
  const __mmask16 live =
      kPartial ? _mm512_cmplt_epu32_mask(frameOfLane, _mm512_set1_epi32(static_cast<int32_t>(frames))) : 0xFFFF;
  const __m512 a = _mm512_castsi512_ps(s.first);
  const __m512 b = _mm512_castsi512_ps(s.second);
  const __m512i fractions = _mm512_castps_si512(_mm512_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
  const __m512i indices = _mm512_castps_si512(_mm512_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
  const __m512 x = Values<kKind>(data, readable, fractions, indices, live,
                                 static_cast<int32_t>(static_cast<uint32_t>(s.q >> 32)),
                                 static_cast<int32_t>(static_cast<uint32_t>((s.q + (frames - 1) * delta) >> 32)));
  __m512 gainsLow;
  __m512 gainsHigh;
  if (kRamp) {
    alignas(64) float table[2 * 16] = {};  // the gain pairs of the pass, laid out like out
    for (uint32_t k = 0; k < frames; ++k) {
      table[2 * k] = s.left;
      table[2 * k + 1] = s.right;
      s.left += leftStep;
      s.right += rightStep;
    }
    gainsLow = _mm512_load_ps(table);
    gainsHigh = _mm512_load_ps(table + 16);
  } else {
    gainsLow = gainsHigh = _mm512_setr_ps(s.left, s.right, s.left, s.right, s.left, s.right, s.left, s.right, s.left,
                                          s.right, s.left, s.right, s.left, s.right, s.left, s.right);
  }
  const __m512 low = _mm512_mul_ps(_mm512_unpacklo_ps(x, x), gainsLow);
  const __m512 high = _mm512_mul_ps(_mm512_unpackhi_ps(x, x), gainsHigh);
  if (kPartial) {
    const __mmask16 lowValues = frames >= 8 ? 0xFFFF : static_cast<__mmask16>((1u << (2 * frames)) - 1);
    const __mmask16 highValues = frames <= 8 ? 0 : static_cast<__mmask16>((1u << (2 * (frames - 8))) - 1);
    _mm512_mask_storeu_ps(out, lowValues, _mm512_add_ps(_mm512_maskz_loadu_ps(lowValues, out), low));
    _mm512_mask_storeu_ps(out + 16, highValues, _mm512_add_ps(_mm512_maskz_loadu_ps(highValues, out + 16), high));
  } else {
    _mm512_storeu_ps(out, _mm512_add_ps(_mm512_loadu_ps(out), low));
    _mm512_storeu_ps(out + 16, _mm512_add_ps(_mm512_loadu_ps(out + 16), high));
  }
  const __m512i advance = _mm512_set1_epi64(static_cast<int64_t>(delta * 16));
  s.first = _mm512_add_epi64(s.first, advance);
  s.second = _mm512_add_epi64(s.second, advance);
  s.q += delta * frames;
}

template <Interpolation kKind, bool kRamp>
uint64_t Mix(const int16_t* data, uint32_t readable, uint64_t q, uint64_t delta, float* out, uint32_t count,
             RampGains& g) {
  const auto at = [q, delta](uint64_t k) { return static_cast<int64_t>(q + k * delta); };
  const __m512i first = _mm512_setr_epi64(at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7));
  // Kept in locals, as the stores to out could otherwise alias them.
  State s{q, first, _mm512_add_epi64(first, _mm512_set1_epi64(static_cast<int64_t>(delta * 8))), g.left, g.right};
  const float leftStep = g.leftStep;
  const float rightStep = g.rightStep;
  uint32_t i = count;
  for (; i >= 16; i -= 16, out += 32) Pass<kKind, kRamp, false>(data, readable, delta, out, 16, s, leftStep, rightStep);
  if (i != 0) Pass<kKind, kRamp, true>(data, readable, delta, out, i, s, leftStep, rightStep);
  g.left = s.left;
  g.right = s.right;
  return s.q;
}

template <Interpolation kKind>
uint64_t SteadyAvx512(const int16_t* data, uint32_t readable, uint64_t q, uint64_t delta, float* out, uint32_t count, float left,
                      float right) {
  RampGains steadyGains{left, right, 0.0f, 0.0f};
  return Mix<kKind, false>(data, readable, q, delta, out, count, steadyGains);
}

template <Interpolation kKind>
uint64_t RampAvx512(const int16_t* data, uint32_t readable, uint64_t q, uint64_t delta, float* out, uint32_t count,
                    RampGains& gains) {
  return Mix<kKind, true>(data, readable, q, delta, out, count, gains);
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

const Kernels kAvx512Kernels = {{SteadyAvx512<Interpolation::None>, SteadyAvx512<Interpolation::Linear>,
                                  SteadyAvx512<Interpolation::Cubic>, SteadySinc},
                                 {RampAvx512<Interpolation::None>, RampAvx512<Interpolation::Linear>,
                                  RampAvx512<Interpolation::Cubic>, RampSinc},
                                 ConvertAvx512};

}  // namespace xmloop::engine::kernels
