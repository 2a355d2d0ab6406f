// The mixer's inner loops, one set per instruction set. Every set does each
// frame's arithmetic in the same operations and the same order as the plain
// set, so all of them give the same bits; only the number of frames handled
// at once differs.
//
// The inline helpers below live in an unnamed namespace on purpose: each
// instruction-set file is compiled with its own target flags, and a shared
// inline copy could be merged by the linker into the one built for the
// widest CPU.
#pragma once

#include <cfloat>
#include <cstddef>
#include <cstdint>

#include "mixer/MixerTerms.h"
#include "mixer/SincTable.h"

// Every machine gives the same frames only where a float sum or product is
// rounded to float at once (32-bit x86 builds with SSE2 arithmetic).
#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error "float arithmetic must be evaluated in float (FLT_EVAL_METHOD 0)"
#endif

namespace xmloop::engine::kernels {

// Frames from position q (32.32, lowest bit clear) moving by delta (lowest
// bit clear, or a two's-complement negative step) added into out (left,
// right interleaved) at the gains left and right; returns the position after
// them. data holds `readable` frames (the sample, its guard frame and its
// slack): a loop may read any of them, not only the ones it interpolates.
using SteadyFunction = uint64_t (*)(const int16_t* data, uint32_t readable, uint64_t q, uint64_t delta, float* out,
                                    uint32_t count, float left, float right);

// The gains of a ramp: those of the next frame, and what they grow by after
// each frame.
struct RampGains {
  float left;
  float right;
  float leftStep;
  float rightStep;
};

// The same while the gains ramp. They are a running sum, taken frame after
// frame in this order on every path; on return they are the gains after the
// last frame.
using RampFunction = uint64_t (*)(const int16_t* data, uint32_t readable, uint64_t q, uint64_t delta, float* out,
                                  uint32_t count, RampGains& gains);

// Mixing values to 16-bit samples: nearest, ties to even, clamped; a NaN
// gives -32768.
using ConvertFunction = void (*)(const float* area, int16_t* out, size_t samples);

// The loops for each interpolation kind (indexed by its number); a null
// entry means the path has no loop of its own for that kind and the plain
// one serves (the same bits either way).
struct Kernels {
  SteadyFunction steady[kInterpolationCount];
  RampFunction ramp[kInterpolationCount];
  ConvertFunction convert;
};

// The sinc's kernels as the mixer reads them: each tabulated kernel with
// more phases between every two of its own, each weight w0 + t (w1 - w0) for
// t = 1/n .. (n - 1)/n in single precision. Worked out once, on the first
// use, in plain arithmetic (the same bits on every platform and path); read
// at the phase nearest the fraction. A position half a phase off is a timing
// error, whose cost grows with the highest frequency the kernel passes: the
// kernel for step s passes about 0.425 / s of a cycle per frame, so it needs
// about 4096 / s phases for the error of the first at 4096. Fewer phases
// keep the weights of the kernels a song plays at once in the CPU's nearer
// cache: 4096 phases for steps up to 1.19, 2048 up to 2 and 1024 above,
// each kernel's error at the top of its band within some 5 dB of that of
// the first two.
inline constexpr int kSincFineBits[kSincKernels] = {3, 3, 2, 2, 2, 1, 1, 1, 1};
constexpr int SincFinePhases(int kernel) { return kSincPhases << kSincFineBits[kernel]; }
// The shift of a 32-bit fraction to twice its phase, at a kernel's bits.
constexpr int SincPhaseShift(int fineBits) { return 32 - kSincPhaseBits - fineBits - 1; }
// A kernel's weights at each of its phases (every phase's start on a
// 64-byte boundary) and the shift that takes a 32-bit fraction to twice its
// phase, for rounding to the nearest.
struct SincKernel {
  const float (*phases)[kSincTaps];
  int shift;
};
SincKernel FineSincKernel(int kernel);

extern const Kernels kPlainKernels;
#if defined(XMLOOP_MIXER_X86)
extern const Kernels kSse2Kernels;
extern const Kernels kAvx2Kernels;
extern const Kernels kAvx512Kernels;
#endif
#if defined(XMLOOP_MIXER_NEON)
extern const Kernels kNeonKernels;
#endif
#if defined(XMLOOP_MIXER_SIMD128)
extern const Kernels kSimd128Kernels;
#endif

// The loops of the active path, and of a given one (which must be available).
const Kernels& ActiveKernels();
const Kernels& PathKernels(MixerPath path);

namespace {

constexpr float kWeightScale = 0x1p-31f;  // halved 32-bit fraction to weight

// A frame read at a 32.32 position: linear interpolation toward the next
// frame (the guard frame or the zero slack past a boundary).
inline float Interpolate(const int16_t* data, uint64_t position) {
  const int32_t index = static_cast<int32_t>(static_cast<uint32_t>(position >> 32));
  const float weight = static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(position) >> 1)) * kWeightScale;
  const int32_t s0 = data[index];
  const int32_t s1 = data[index + 1];
  return static_cast<float>(s0) + weight * static_cast<float>(s1 - s0);
}

// The frame at the position's integer part, as it stands.
inline float ReadNearest(const int16_t* data, uint64_t position) {
  const int32_t index = static_cast<int32_t>(static_cast<uint32_t>(position >> 32));
  return static_cast<float>(data[index]);
}

// Catmull-Rom through the frames before and after: s1 + w/2 (a + w (b + w
// c)), the coefficients a, b and c formed exactly in integers, the rest in
// single precision in this order. Reads the frame before the position's
// (the zero lead before a sample's first frame) and two after.
inline float InterpolateCubic(const int16_t* data, uint64_t position) {
  const int32_t index = static_cast<int32_t>(static_cast<uint32_t>(position >> 32));
  const float weight = static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(position) >> 1)) * kWeightScale;
  const int32_t s0 = data[index - 1];
  const int32_t s1 = data[index];
  const int32_t s2 = data[index + 1];
  const int32_t s3 = data[index + 2];
  const float a = static_cast<float>(s2 - s0);
  const float b = static_cast<float>(2 * s0 - 5 * s1 + 4 * s2 - s3);
  const float c = static_cast<float>(3 * (s1 - s2) + s3 - s0);
  const float halfWeight = 0.5f * weight;
  return static_cast<float>(s1) + halfWeight * (a + weight * (b + weight * c));
}

// The kernel for a voice that moves by stride (the magnitude of the mix's
// step, lowest bit clear) each frame: that of the smallest listed step at
// or above it, the last one above them all. The listed steps are even, so
// a step chooses the same kernel forward and backward.
inline SincKernel SincKernelFor(uint64_t stride) {
  int k = 0;
  while (k + 1 < kSincKernels && stride > kSincKernelSteps[k]) ++k;
  return FineSincKernel(k);
}

// The phase nearest the position's fraction: 0 to the kernel's phase
// count (the next frame's phase 0).
inline uint32_t SincPhase(SincKernel kernel, uint64_t position) {
  return ((static_cast<uint32_t>(position) >> kernel.shift) + 1) >> 1;
}

// The kernel's weights at that phase.
inline const float* SincWeights(SincKernel kernel, uint64_t position) { return kernel.phases[SincPhase(kernel, position)]; }

// The band-limited sinc: sixteen frames from seven before the position's,
// each times its phase's weight; the sixteen products summed as eight pairs
// (tap k with tap k + 8), four (k with k + 4), then (0 with 2, 1 with 3)
// and those two: the order a vector of the sixteen products folds in half
// again and again.
inline float InterpolateSinc(SincKernel kernel, const int16_t* data, uint64_t position) {
  const int32_t index = static_cast<int32_t>(static_cast<uint32_t>(position >> 32));
  const float* w = SincWeights(kernel, position);
  const int16_t* s = data + (index - kSincTapsBefore);
  float p[kSincTaps];
  for (int k = 0; k < kSincTaps; ++k) p[k] = static_cast<float>(s[k]) * w[k];
  float a[8];
  for (int k = 0; k < 8; ++k) a[k] = p[k] + p[k + 8];
  const float b0 = a[0] + a[4];
  const float b1 = a[1] + a[5];
  const float b2 = a[2] + a[6];
  const float b3 = a[3] + a[7];
  return (b0 + b2) + (b1 + b3);
}

// A frame read at a position as the kind reads it (sinc with the kernel
// of the voice's step).
template <Interpolation kKind>
inline float Read(const int16_t* data, uint64_t position, SincKernel sinc = {}) {
  if constexpr (kKind == Interpolation::None) return ReadNearest(data, position);
  if constexpr (kKind == Interpolation::Linear) return Interpolate(data, position);
  if constexpr (kKind == Interpolation::Cubic) return InterpolateCubic(data, position);
  if constexpr (kKind == Interpolation::Sinc) return InterpolateSinc(sinc, data, position);
}

// The stride of a move by delta (as the mix moves: a two's-complement
// negative backward).
inline uint64_t StrideOf(uint64_t delta) { return static_cast<int64_t>(delta) < 0 ? uint64_t{0} - delta : delta; }

inline void AddFrame(float* out, float x, float left, float right) {
  out[0] += x * left;
  out[1] += x * right;
}

// Adding and taking away 1.5 * 2^23 leaves a value below 2^22 in magnitude
// rounded to an integer in the current rounding mode (nearest, ties to
// even): the sum's last place is 1, and the constant is even.
inline int16_t ConvertOne(float value) {
  if (!(value > -32768.0f)) return -32768;  // also catches a NaN
  if (value >= 32767.0f) return 32767;
  const float rounded = (value + 12582912.0f) - 12582912.0f;
  return static_cast<int16_t>(rounded);
}

}  // namespace

}  // namespace xmloop::engine::kernels
