// The inner loops four frames at a time with NEON (Advanced SIMD): every
// 64-bit ARM CPU has it; a 32-bit ARM build compiles this file alone for it
// and calls it only on a CPU that says it has it (system/System.h). The
// frames of the four lanes are read by structure loads into one lane each,
// which lay them out as the arithmetic wants them; the sinc reads each
// frame's sixteen taps whole. The arithmetic is the plain Read<kind>'s,
// operation for operation and in the same order, each product and sum its
// own instruction: a fused multiply-add rounds once where the plain path
// rounds twice.
#include <arm_neon.h>

#include "mixer/MixKernels.h"

namespace xmloop::engine::kernels {

namespace {

inline int32_t FrameIndex(uint64_t q) { return static_cast<int32_t>(static_cast<uint32_t>(q >> 32)); }

// The weights of four positions: the fraction halved, as a non-negative
// integer, to float, times the scale.
inline float32x4_t Weights(uint64_t q0, uint64_t q1, uint64_t q2, uint64_t q3) {
  const uint32_t fractions[4] = {static_cast<uint32_t>(q0), static_cast<uint32_t>(q1), static_cast<uint32_t>(q2),
                                 static_cast<uint32_t>(q3)};
  const int32x4_t halved = vreinterpretq_s32_u32(vshrq_n_u32(vld1q_u32(fractions), 1));
  return vmulq_f32(vcvtq_f32_s32(halved), vdupq_n_f32(kWeightScale));
}

inline float32x4_t Widened(int16x4_t frames) { return vcvtq_f32_s32(vmovl_s16(frames)); }

// The sinc of one frame up to its four sums of four: of the sixteen
// weighted products p, as four vectors of taps 0-3, 4-7, 8-11 and 12-15,
// lane k is (p[k] + p[k + 8]) + (p[k + 4] + p[k + 12]), as the plain sum
// pairs them. A phase's sixteen weights fill one 64-byte line.
inline float32x4_t SincSumsOfFour(SincKernel kernel, const int16_t* data, uint64_t q) {
  const int16_t* taps = data + (FrameIndex(q) - kSincTapsBefore);
  const float* w = SincWeights(kernel, q);
  const int16x8_t low = vld1q_s16(taps);
  const int16x8_t high = vld1q_s16(taps + 8);
  const float32x4_t p0 = vmulq_f32(Widened(vget_low_s16(low)), vld1q_f32(w));
  const float32x4_t p1 = vmulq_f32(Widened(vget_high_s16(low)), vld1q_f32(w + 4));
  const float32x4_t p2 = vmulq_f32(Widened(vget_low_s16(high)), vld1q_f32(w + 8));
  const float32x4_t p3 = vmulq_f32(Widened(vget_high_s16(high)), vld1q_f32(w + 12));
  return vaddq_f32(vaddq_f32(p0, p2), vaddq_f32(p1, p3));
}

// The last two sums of a frame's sums of four b: (b0 + b2) and (b1 + b3).
inline float32x2_t SincHalves(float32x4_t b) { return vadd_f32(vget_low_f32(b), vget_high_f32(b)); }

// One frame of the sinc alone, for the last frames of a run.
inline float SincOne(SincKernel kernel, const int16_t* data, uint64_t q) {
  const float32x2_t halves = SincHalves(SincSumsOfFour(kernel, data, q));
  return vget_lane_f32(halves, 0) + vget_lane_f32(halves, 1);
}

// Four frames of the sinc, lane k the frame at q + k delta: the halves of
// each frame's sums of four, two frames side by side, turned so that one
// vector holds (b0 + b2) of all four frames and another (b1 + b3), then
// those two added.
inline float32x4_t SincFour(SincKernel kernel, const int16_t* data, uint64_t q, uint64_t delta) {
  const uint64_t q1 = q + delta;
  const uint64_t q2 = q1 + delta;
  const uint64_t q3 = q2 + delta;
  const float32x4_t h01 =
      vcombine_f32(SincHalves(SincSumsOfFour(kernel, data, q)), SincHalves(SincSumsOfFour(kernel, data, q1)));
  const float32x4_t h23 =
      vcombine_f32(SincHalves(SincSumsOfFour(kernel, data, q2)), SincHalves(SincSumsOfFour(kernel, data, q3)));
  // val[0]: (b0 + b2) of frames 0, 1, 2, 3; val[1]: (b1 + b3) of them.
  const float32x4x2_t halves = vuzpq_f32(h01, h23);
  return vaddq_f32(halves.val[0], halves.val[1]);
}

// Four frames of one kind other than the sinc, lane k the frame at q + k
// delta.
template <Interpolation kKind>
inline float32x4_t Four(const int16_t* data, uint64_t q, uint64_t delta) {
  const uint64_t q1 = q + delta;
  const uint64_t q2 = q1 + delta;
  const uint64_t q3 = q2 + delta;
  if constexpr (kKind == Interpolation::None) {
    int16x4_t s = vdup_n_s16(0);
    s = vld1_lane_s16(data + FrameIndex(q), s, 0);
    s = vld1_lane_s16(data + FrameIndex(q1), s, 1);
    s = vld1_lane_s16(data + FrameIndex(q2), s, 2);
    s = vld1_lane_s16(data + FrameIndex(q3), s, 3);
    return Widened(s);
  } else if constexpr (kKind == Interpolation::Linear) {
    // val[0] the frame at each position, val[1] the one after.
    int16x4x2_t s = {{vdup_n_s16(0), vdup_n_s16(0)}};
    s = vld2_lane_s16(data + FrameIndex(q), s, 0);
    s = vld2_lane_s16(data + FrameIndex(q1), s, 1);
    s = vld2_lane_s16(data + FrameIndex(q2), s, 2);
    s = vld2_lane_s16(data + FrameIndex(q3), s, 3);
    const int32x4_t s0 = vmovl_s16(s.val[0]);
    const int32x4_t s1 = vmovl_s16(s.val[1]);
    const float32x4_t weights = Weights(q, q1, q2, q3);
    return vaddq_f32(vcvtq_f32_s32(s0), vmulq_f32(weights, vcvtq_f32_s32(vsubq_s32(s1, s0))));
  } else {
    static_assert(kKind == Interpolation::Cubic, "the sinc has loops of its own");
    // val[0..3]: the frame before each position (the zero lead before a
    // sample's first frame), at it and the two after.
    int16x4x4_t s = {{vdup_n_s16(0), vdup_n_s16(0), vdup_n_s16(0), vdup_n_s16(0)}};
    s = vld4_lane_s16(data + FrameIndex(q) - 1, s, 0);
    s = vld4_lane_s16(data + FrameIndex(q1) - 1, s, 1);
    s = vld4_lane_s16(data + FrameIndex(q2) - 1, s, 2);
    s = vld4_lane_s16(data + FrameIndex(q3) - 1, s, 3);
    const int32x4_t s0 = vmovl_s16(s.val[0]);
    const int32x4_t s1 = vmovl_s16(s.val[1]);
    const int32x4_t s2 = vmovl_s16(s.val[2]);
    const int32x4_t s3 = vmovl_s16(s.val[3]);
    // a = s2 - s0, b = 2 s0 - 5 s1 + 4 s2 - s3, c = 3 (s1 - s2) + s3 - s0:
    // exact in 32 bits, whatever the order.
    const int32x4_t a = vsubq_s32(s2, s0);
    const int32x4_t b = vsubq_s32(
        vaddq_s32(vsubq_s32(vshlq_n_s32(s0, 1), vaddq_s32(vshlq_n_s32(s1, 2), s1)), vshlq_n_s32(s2, 2)), s3);
    const int32x4_t d = vsubq_s32(s1, s2);
    const int32x4_t c = vsubq_s32(vaddq_s32(vaddq_s32(vaddq_s32(d, d), d), s3), s0);
    const float32x4_t weights = Weights(q, q1, q2, q3);
    const float32x4_t halfWeight = vmulq_f32(vdupq_n_f32(0.5f), weights);
    const float32x4_t inner = vaddq_f32(vcvtq_f32_s32(b), vmulq_f32(weights, vcvtq_f32_s32(c)));
    const float32x4_t middle = vaddq_f32(vcvtq_f32_s32(a), vmulq_f32(weights, inner));
    return vaddq_f32(vcvtq_f32_s32(s1), vmulq_f32(halfWeight, middle));
  }
}

// Four frames of any kind, and one (sinc with the kernel of the voice's
// step).
template <Interpolation kKind>
inline float32x4_t FourOf(SincKernel kernel, const int16_t* data, uint64_t q, uint64_t delta) {
  if constexpr (kKind == Interpolation::Sinc) {
    return SincFour(kernel, data, q, delta);
  } else {
    return Four<kKind>(data, q, delta);
  }
}

template <Interpolation kKind>
inline float OneOf(SincKernel kernel, const int16_t* data, uint64_t q) {
  if constexpr (kKind == Interpolation::Sinc) {
    return SincOne(kernel, data, q);
  } else {
    return Read<kKind>(data, q);
  }
}

// Four frames per pass, the rest one by one; with kRamp the gains come from
// the table, four pairs at a time, run on frame by frame in the plain order.
template <Interpolation kKind, bool kRamp>
uint64_t Mix(const int16_t* data, uint64_t q, uint64_t delta, float* out, uint32_t count, RampGains& g) {
  const SincKernel kernel = kKind == Interpolation::Sinc ? SincKernelFor(StrideOf(delta)) : SincKernel{};
  // Kept in locals, as the stores to out could otherwise alias them.
  float left = g.left;
  float right = g.right;
  const float leftStep = g.leftStep;
  const float rightStep = g.rightStep;
  const float pair[4] = {left, right, left, right};
  const float32x4_t steady = vld1q_f32(pair);
  float table[2 * 4];  // the gain pairs of one pass, laid out like out
  uint32_t i = count;
  for (; i >= 4; i -= 4, q += 4 * delta, out += 8) {
    const float32x4_t x = FourOf<kKind>(kernel, data, q, delta);
    if (kRamp) {
      for (int k = 0; k < 4; ++k) {
        table[2 * k] = left;
        table[2 * k + 1] = right;
        left += leftStep;
        right += rightStep;
      }
    }
    const float32x4_t gainsLow = kRamp ? vld1q_f32(table) : steady;
    const float32x4_t gainsHigh = kRamp ? vld1q_f32(table + 4) : steady;
    const float32x4x2_t doubled = vzipq_f32(x, x);  // x0 x0 x1 x1 | x2 x2 x3 x3
    vst1q_f32(out, vaddq_f32(vld1q_f32(out), vmulq_f32(doubled.val[0], gainsLow)));
    vst1q_f32(out + 4, vaddq_f32(vld1q_f32(out + 4), vmulq_f32(doubled.val[1], gainsHigh)));
  }
  for (; i != 0; --i, q += delta, out += 2) {
    AddFrame(out, OneOf<kKind>(kernel, data, q), left, right);
    if (kRamp) {
      left += leftStep;
      right += rightStep;
    }
  }
  g.left = left;
  g.right = right;
  return q;
}

template <Interpolation kKind>
uint64_t SteadyNeon(const int16_t* data, uint32_t /*readable*/, uint64_t q, uint64_t delta, float* out, uint32_t count,
                    float left, float right) {
  RampGains steadyGains{left, right, 0.0f, 0.0f};
  return Mix<kKind, false>(data, q, delta, out, count, steadyGains);
}

template <Interpolation kKind>
uint64_t RampNeon(const int16_t* data, uint32_t /*readable*/, uint64_t q, uint64_t delta, float* out, uint32_t count,
                  RampGains& gains) {
  return Mix<kKind, true>(data, q, delta, out, count, gains);
}

// Eight values per pass, as ConvertOne does each: limited to -32768..32767
// first (a NaN is told apart afterwards), rounded by adding and taking away
// 1.5 * 2^23, whose result is a whole number the truncating conversion keeps
// as it is, then narrowed.
void ConvertNeon(const float* area, int16_t* out, size_t samples) {
  const float32x4_t lowest = vdupq_n_f32(-32768.0f);
  const float32x4_t highest = vdupq_n_f32(32767.0f);
  const float32x4_t rounder = vdupq_n_f32(12582912.0f);
  const int32x4_t nanValue = vdupq_n_s32(-32768);
  const auto convertFour = [&](const float* from) {
    const float32x4_t value = vld1q_f32(from);
    const float32x4_t limited = vminq_f32(vmaxq_f32(value, lowest), highest);
    const int32x4_t whole = vcvtq_s32_f32(vsubq_f32(vaddq_f32(limited, rounder), rounder));
    return vbslq_s32(vceqq_f32(value, value), whole, nanValue);
  };
  size_t i = 0;
  for (; i + 8 <= samples; i += 8) {
    vst1q_s16(out + i, vcombine_s16(vqmovn_s32(convertFour(area + i)), vqmovn_s32(convertFour(area + i + 4))));
  }
  for (; i < samples; ++i) out[i] = ConvertOne(area[i]);
}

}  // namespace

const Kernels kNeonKernels = {{SteadyNeon<Interpolation::None>, SteadyNeon<Interpolation::Linear>,
                               SteadyNeon<Interpolation::Cubic>, SteadyNeon<Interpolation::Sinc>},
                              {RampNeon<Interpolation::None>, RampNeon<Interpolation::Linear>,
                               RampNeon<Interpolation::Cubic>, RampNeon<Interpolation::Sinc>},
                              ConvertNeon};

}  // namespace xmloop::engine::kernels
