// The mixer's own words, apart from its entry point (Mixer.h): how a sample
// is read between its frames and which instruction set runs the loops. The
// loops and the voices use them without including the mixer above them.
#pragma once

#include <cstdint>

namespace xmloop::engine {

// How a voice's sample is read between its frames; the numbers are the
// interface's XMLOOP_INTERPOLATION_* values.
enum class Interpolation : uint8_t {
  None = 0,    // the frame at the position's integer part
  Linear = 1,  // between that frame and the next (the default)
  Cubic = 2,   // Catmull-Rom through the frame before, it and the two after
  Sinc = 3,    // band-limited: sixteen frames (seven before, eight after), cutoff by step
};
constexpr int kInterpolationCount = 4;

// The instruction sets the mixer's inner loops (and the block conversion)
// are built for. Every path gives the same bits.
enum class MixerPath : uint8_t { Plain, Sse2, Avx2, Avx512, Neon, Simd128 };
constexpr int kMixerPathCount = 6;

}  // namespace xmloop::engine
