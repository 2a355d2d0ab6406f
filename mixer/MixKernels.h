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

#include <cstddef>
#include <cstdint>

#include "mixer/Mixer.h"

namespace xmloop::kernels {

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

struct Kernels {
  SteadyFunction steady;
  RampFunction ramp;
  ConvertFunction convert;
};

extern const Kernels kPlainKernels;
#if defined(XMLOOP_MIXER_X86)
extern const Kernels kSse2Kernels;
extern const Kernels kAvx2Kernels;
extern const Kernels kAvx512Kernels;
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

}  // namespace xmloop::kernels
