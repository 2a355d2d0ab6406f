// The inner loops four frames at a time with WebAssembly's 128-bit SIMD
// (this file alone is compiled for it: the rest of the engine gains nothing
// from the compiler's own use of it). Each lane's frames are read as 32-bit
// pieces, a frame and its successor each, as the SSE2 loop reads them; the
// sinc goes one frame at a time, its sixteen frames across the lanes. The
// arithmetic is the plain Read<kind>'s, operation for operation and in the
// same order.
#include <wasm_simd128.h>

#include <algorithm>
#include <cstring>

#include "mixer/MixKernels.h"

namespace xmloop::engine::kernels {

namespace {

inline int32_t FrameIndex(uint64_t q) { return static_cast<int32_t>(static_cast<uint32_t>(q >> 32)); }

// Frame i (low half) and frame i + 1 (high half) of each of four indices.
inline v128_t Pairs(const int16_t* data, int32_t i0, int32_t i1, int32_t i2, int32_t i3) {
  int32_t p0, p1, p2, p3;
  std::memcpy(&p0, data + i0, 4);
  std::memcpy(&p1, data + i1, 4);
  std::memcpy(&p2, data + i2, 4);
  std::memcpy(&p3, data + i3, 4);
  return wasm_i32x4_make(p0, p1, p2, p3);
}

inline v128_t LowHalf(v128_t both) { return wasm_i32x4_shr(wasm_i32x4_shl(both, 16), 16); }
inline v128_t HighHalf(v128_t both) { return wasm_i32x4_shr(both, 16); }
inline v128_t ToFloat(v128_t whole) { return wasm_f32x4_convert_i32x4(whole); }

inline v128_t Weights(uint64_t q0, uint64_t q1, uint64_t q2, uint64_t q3) {
  const v128_t fractions = wasm_i32x4_make(static_cast<int32_t>(static_cast<uint32_t>(q0)),
                                           static_cast<int32_t>(static_cast<uint32_t>(q1)),
                                           static_cast<int32_t>(static_cast<uint32_t>(q2)),
                                           static_cast<int32_t>(static_cast<uint32_t>(q3)));
  return wasm_f32x4_mul(ToFloat(wasm_u32x4_shr(fractions, 1)), wasm_f32x4_splat(kWeightScale));
}

// Four frames of one kind, lane k the frame at q + k delta.
template <Interpolation kKind>
inline v128_t Four(const int16_t* data, uint64_t q, uint64_t delta) {
  const uint64_t q1 = q + delta;
  const uint64_t q2 = q1 + delta;
  const uint64_t q3 = q2 + delta;
  const int32_t i0 = FrameIndex(q);
  const int32_t i1 = FrameIndex(q1);
  const int32_t i2 = FrameIndex(q2);
  const int32_t i3 = FrameIndex(q3);
  if constexpr (kKind == Interpolation::None) {
    return ToFloat(wasm_i32x4_make(data[i0], data[i1], data[i2], data[i3]));
  } else if constexpr (kKind == Interpolation::Linear) {
    const v128_t both = Pairs(data, i0, i1, i2, i3);
    const v128_t s0 = LowHalf(both);
    const v128_t s1 = HighHalf(both);
    return wasm_f32x4_add(ToFloat(s0), wasm_f32x4_mul(Weights(q, q1, q2, q3), ToFloat(wasm_i32x4_sub(s1, s0))));
  } else {
    static_assert(kKind == Interpolation::Cubic, "the sinc has MixSinc");
    // The frame before each position (the zero lead before a sample's
    // first frame) and the one at it, then the two after.
    const v128_t before = Pairs(data, i0 - 1, i1 - 1, i2 - 1, i3 - 1);
    const v128_t after = Pairs(data, i0 + 1, i1 + 1, i2 + 1, i3 + 1);
    const v128_t s0 = LowHalf(before);
    const v128_t s1 = HighHalf(before);
    const v128_t s2 = LowHalf(after);
    const v128_t s3 = HighHalf(after);
    // a = s2 - s0, b = 2 s0 - 5 s1 + 4 s2 - s3, c = 3 (s1 - s2) + s3 - s0:
    // exact in 32 bits, whatever the order.
    const v128_t a = wasm_i32x4_sub(s2, s0);
    const v128_t b = wasm_i32x4_sub(
        wasm_i32x4_add(wasm_i32x4_sub(wasm_i32x4_shl(s0, 1), wasm_i32x4_add(wasm_i32x4_shl(s1, 2), s1)),
                       wasm_i32x4_shl(s2, 2)),
        s3);
    const v128_t d = wasm_i32x4_sub(s1, s2);
    const v128_t c = wasm_i32x4_sub(wasm_i32x4_add(wasm_i32x4_add(wasm_i32x4_add(d, d), d), s3), s0);
    const v128_t weights = Weights(q, q1, q2, q3);
    const v128_t halfWeight = wasm_f32x4_mul(wasm_f32x4_splat(0.5f), weights);
    const v128_t inner = wasm_f32x4_add(ToFloat(b), wasm_f32x4_mul(weights, ToFloat(c)));
    const v128_t middle = wasm_f32x4_add(ToFloat(a), wasm_f32x4_mul(weights, inner));
    return wasm_f32x4_add(ToFloat(s1), wasm_f32x4_mul(halfWeight, middle));
  }
}

// Four 16-bit frames from memory as floats. The empty asm statement between
// the load and the conversion is on purpose: without it the compiler folds
// the widening load into the conversion and then splits that into one frame
// at a time (four extracts, conversions and inserts).
inline v128_t FourTaps(const int16_t* frames) {
  v128_t widened = wasm_i32x4_load16x4(frames);
  __asm__("" : "+r"(widened));
  return ToFloat(widened);
}

// Four frames converted before, from MixSinc's window.
inline v128_t FourTaps(const float* frames) { return wasm_v128_load(frames); }

// The weights of the sinc's phase nearest the position's fraction, as
// SincPhase picks it at a kernel of kFineBits: ((f >> (s - 1)) + 1) >> 1 is
// (f + 2^(s - 1)) >> s, here formed in 64 bits so that the fraction's top
// end reaches the last phase (the next frame's phase 0) as it does there. A
// phase's sixteen weights start on a 64-byte boundary.
template <int kFineBits>
inline const float* PhaseWeights(const float (*phases)[kSincTaps], uint64_t q) {
  constexpr int kShift = SincPhaseShift(kFineBits) + 1;
  const uint64_t phase = ((q & 0xffffffffu) + (uint64_t{1} << (kShift - 1))) >> kShift;
  return phases[phase];
}

// The sinc of one frame up to its four sums of four, lane k (tap k + tap
// k + 8) + (tap k + 4 + tap k + 12) as the plain loop forms them: the sixteen
// frames from `taps` as four vectors of four, each times its weights, the
// first half added to the second and the two results added.
template <typename Frame>
inline v128_t SincPairSums(const float* w, const Frame* taps) {
  const v128_t p0 = wasm_f32x4_mul(FourTaps(taps), wasm_v128_load(w));
  const v128_t p1 = wasm_f32x4_mul(FourTaps(taps + 4), wasm_v128_load(w + 4));
  const v128_t p2 = wasm_f32x4_mul(FourTaps(taps + 8), wasm_v128_load(w + 8));
  const v128_t p3 = wasm_f32x4_mul(FourTaps(taps + 12), wasm_v128_load(w + 12));
  return wasm_f32x4_add(wasm_f32x4_add(p0, p2), wasm_f32x4_add(p1, p3));
}

// The sinc's frames: the kernel of the voice's step and the frames it
// reads, 16-bit or converted, with the frame `origin` at `frames`.
template <int kFineBits, typename Frame>
struct SincReader {
  const float (*phases)[kSincTaps];
  const Frame* frames;
  int32_t origin;

  v128_t PairSums(uint64_t q) const {
    return SincPairSums(PhaseWeights<kFineBits>(phases, q), frames + (FrameIndex(q) - kSincTapsBefore - origin));
  }
};

// The sinc's frames one at a time, each finished and added into out before
// the next: (b0 + b2) + (b1 + b3) across the lanes of its sums of four (in
// lanes 0 and 1 alike, as a float sum is the same either way round), times
// the gains (left, right) and added to the frame's pair in out in one 64-bit
// step; with kRamp the gains then grow by the steps, as the plain loop's do.
//
// Not four frames a pass as the other kinds: a frame reads eight vectors
// (its frames and its weights), and V8's compiler moves all of a pass's loads
// ahead of the arithmetic on them, spilling most of them to the stack for
// want of registers. The store of each frame keeps the next frame's loads
// after it; two or four frames a pass, held apart by stores to memory, were
// no faster.
template <bool kRamp, int kFineBits, typename Frame>
uint64_t MixSincFrames(SincReader<kFineBits, Frame> reader, uint64_t q, uint64_t delta, float* out, uint32_t count,
                       RampGains& g) {
  v128_t gains = wasm_f32x4_make(g.left, g.right, 0.0f, 0.0f);
  const v128_t steps = wasm_f32x4_make(g.leftStep, g.rightStep, 0.0f, 0.0f);
  for (; count != 0; --count, q += delta, out += 2) {
    const v128_t a = reader.PairSums(q);
    const v128_t b = wasm_f32x4_add(a, wasm_i32x4_shuffle(a, a, 2, 3, 0, 1));
    const v128_t x = wasm_f32x4_add(b, wasm_i32x4_shuffle(b, b, 1, 0, 3, 2));
    wasm_v128_store64_lane(out, wasm_f32x4_add(wasm_v128_load64_zero(out), wasm_f32x4_mul(x, gains)), 0);
    if (kRamp) gains = wasm_f32x4_add(gains, steps);
  }
  g.left = wasm_f32x4_extract_lane(gains, 0);
  g.right = wasm_f32x4_extract_lane(gains, 1);
  return q;
}

// The sinc reads sixteen frames for every frame it mixes; where the voice
// moves by a few frames or less each time, those overlap, and converting
// them to float again and again is a good part of the work. So the frames a
// stretch of the mix reads are converted once, into a window, and read from
// there (the same floats: a 16-bit value converts exactly). From steps of
// four frames on, converting the stretch costs more than it saves, and runs
// of a few frames save nothing: those read the 16-bit frames.
constexpr uint32_t kWindowFrames = 1024;
constexpr uint64_t kWindowedStride = uint64_t{4} << 32;
constexpr uint32_t kWindowedCount = 8;

// The n frames (at least four) from `from` on as floats into window, four at
// a time; the last four end at the last frame, over what the others wrote,
// so that no frame past it is read.
inline void ConvertFrames(const int16_t* from, uint32_t n, float* window) {
  for (uint32_t i = 0; i + 4 < n; i += 4) wasm_v128_store(window + i, FourTaps(from + i));
  wasm_v128_store(window + n - 4, FourTaps(from + n - 4));
}

template <bool kRamp, int kFineBits>
uint64_t MixSincAt(const float (*phases)[kSincTaps], const int16_t* data, uint64_t q, uint64_t delta, float* out,
                   uint32_t count, RampGains& g) {
  const uint64_t stride = StrideOf(delta);
  if (stride >= kWindowedStride || count < kWindowedCount) {
    return MixSincFrames<kRamp>(SincReader<kFineBits, int16_t>{phases, data - kSincTapsBefore, -kSincTapsBefore}, q,
                                delta, out, count, g);
  }
  // Frames mixed from one window: their positions' integer parts lie at
  // most (frames - 1) times the step, rounded up, apart, and each reads
  // sixteen frames from seven before its own.
  const uint32_t wholeStride = std::max<uint32_t>(static_cast<uint32_t>((stride + 0xffffffffu) >> 32), 1);
  const uint32_t perWindow = (kWindowFrames - kSincTaps) / wholeStride + 1;
  alignas(16) float window[kWindowFrames];
  while (count != 0) {
    const uint32_t n = std::min(count, perWindow);
    const int32_t first = FrameIndex(q);
    const int32_t last = FrameIndex(q + (n - 1) * delta);
    const int32_t low = std::min(first, last) - kSincTapsBefore;
    const int32_t high = std::max(first, last) - kSincTapsBefore + kSincTaps;  // one past the last frame read
    ConvertFrames(data + low, static_cast<uint32_t>(high - low), window);
    q = MixSincFrames<kRamp>(SincReader<kFineBits, float>{phases, window, low}, q, delta, out, n, g);
    out += 2 * n;
    count -= n;
  }
  return q;
}

// The loops for each count of phases a kernel has: a shift by a count held
// in a variable costs V8's loop a few per cent over a shift by a constant.
constexpr bool FineBitsFromOneToThree() {
  for (const int bits : kSincFineBits) {
    if (bits < 1 || bits > 3) return false;
  }
  return true;
}
static_assert(FineBitsFromOneToThree(), "MixSinc has loops for kernels of 1 to 3 fine bits");

template <bool kRamp>
uint64_t MixSinc(const int16_t* data, uint64_t q, uint64_t delta, float* out, uint32_t count, RampGains& g) {
  const SincKernel kernel = SincKernelFor(StrideOf(delta));
  if (kernel.shift == SincPhaseShift(3)) return MixSincAt<kRamp, 3>(kernel.phases, data, q, delta, out, count, g);
  if (kernel.shift == SincPhaseShift(2)) return MixSincAt<kRamp, 2>(kernel.phases, data, q, delta, out, count, g);
  return MixSincAt<kRamp, 1>(kernel.phases, data, q, delta, out, count, g);
}

// Four frames per pass, the rest one by one; with kRamp the gains come from
// the table, four pairs at a time, run on frame by frame in the plain order.
template <Interpolation kKind, bool kRamp>
uint64_t Mix(const int16_t* data, uint64_t q, uint64_t delta, float* out, uint32_t count, RampGains& g) {
  // Kept in locals, as the stores to out could otherwise alias them.
  float left = g.left;
  float right = g.right;
  const float leftStep = g.leftStep;
  const float rightStep = g.rightStep;
  const v128_t steady = wasm_f32x4_make(left, right, left, right);
  float table[2 * 4];  // the gain pairs of one pass, laid out like out
  uint32_t i = count;
  for (; i >= 4; i -= 4, q += 4 * delta, out += 8) {
    const v128_t x = Four<kKind>(data, q, delta);
    if (kRamp) {
      for (int k = 0; k < 4; ++k) {
        table[2 * k] = left;
        table[2 * k + 1] = right;
        left += leftStep;
        right += rightStep;
      }
    }
    const v128_t gainsLow = kRamp ? wasm_v128_load(table) : steady;
    const v128_t gainsHigh = kRamp ? wasm_v128_load(table + 4) : steady;
    const v128_t low = wasm_f32x4_mul(wasm_i32x4_shuffle(x, x, 0, 0, 1, 1), gainsLow);
    const v128_t high = wasm_f32x4_mul(wasm_i32x4_shuffle(x, x, 2, 2, 3, 3), gainsHigh);
    wasm_v128_store(out, wasm_f32x4_add(wasm_v128_load(out), low));
    wasm_v128_store(out + 4, wasm_f32x4_add(wasm_v128_load(out + 4), high));
  }
  for (; i != 0; --i, q += delta, out += 2) {
    AddFrame(out, Read<kKind>(data, q), left, right);
    if (kRamp) {
      left += leftStep;
      right += rightStep;
    }
  }
  g.left = left;
  g.right = right;
  return q;
}

// The loops of a kind: the sinc's own, or four frames a pass.
template <Interpolation kKind, bool kRamp>
uint64_t MixKind(const int16_t* data, uint64_t q, uint64_t delta, float* out, uint32_t count, RampGains& g) {
  if constexpr (kKind == Interpolation::Sinc) {
    return MixSinc<kRamp>(data, q, delta, out, count, g);
  } else {
    return Mix<kKind, kRamp>(data, q, delta, out, count, g);
  }
}

template <Interpolation kKind>
uint64_t SteadySimd128(const int16_t* data, uint32_t /*readable*/, uint64_t q, uint64_t delta, float* out,
                       uint32_t count, float left, float right) {
  RampGains steadyGains{left, right, 0.0f, 0.0f};
  return MixKind<kKind, false>(data, q, delta, out, count, steadyGains);
}

template <Interpolation kKind>
uint64_t RampSimd128(const int16_t* data, uint32_t /*readable*/, uint64_t q, uint64_t delta, float* out, uint32_t count,
                     RampGains& gains) {
  return MixKind<kKind, true>(data, q, delta, out, count, gains);
}

// Eight values per pass, as ConvertOne does each: limited to -32768..32767
// first (a NaN goes through both limits, which return their first operand
// unless the comparison holds, and is told apart afterwards), then rounded by
// adding 1.5 * 2^23. The sum's last place is 1, so it is the rounded value
// plus 1.5 * 2^23, and for every value in the limits its bits are those of
// 1.5 * 2^23 plus the rounded integer: taking away the bits of 1.5 * 2^23
// leaves it, with no conversion (which the compiler would take apart into
// one value at a time).
v128_t ConvertFour(const float* from) {
  const v128_t value = wasm_v128_load(from);
  const v128_t limited =
      wasm_f32x4_pmin(wasm_f32x4_pmax(value, wasm_f32x4_splat(-32768.0f)), wasm_f32x4_splat(32767.0f));
  const v128_t rounder = wasm_f32x4_splat(12582912.0f);
  const v128_t whole = wasm_i32x4_sub(wasm_f32x4_add(limited, rounder), rounder);
  return wasm_v128_bitselect(whole, wasm_i32x4_splat(-32768), wasm_f32x4_eq(value, value));
}

void ConvertSimd128(const float* area, int16_t* out, size_t samples) {
  size_t i = 0;
  for (; i + 8 <= samples; i += 8) {
    wasm_v128_store(out + i, wasm_i16x8_narrow_i32x4(ConvertFour(area + i), ConvertFour(area + i + 4)));
  }
  for (; i < samples; ++i) out[i] = ConvertOne(area[i]);
}

}  // namespace

const Kernels kSimd128Kernels = {{SteadySimd128<Interpolation::None>, SteadySimd128<Interpolation::Linear>,
                                  SteadySimd128<Interpolation::Cubic>, SteadySimd128<Interpolation::Sinc>},
                                 {RampSimd128<Interpolation::None>, RampSimd128<Interpolation::Linear>,
                                  RampSimd128<Interpolation::Cubic>, RampSimd128<Interpolation::Sinc>},
                                 ConvertSimd128};

}  // namespace xmloop::engine::kernels
