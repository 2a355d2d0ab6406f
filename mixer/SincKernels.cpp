// The sinc's kernels at the phases the mixer reads (see MixKernels.h). Built
// with the plain compiler flags, whatever the paths are built with, so that
// each weight is the same single-precision value on every path and CPU.
#include <cstddef>
#include <cstdint>

#include "mixer/MixKernels.h"

namespace xmloop::engine::kernels {

namespace {

// Where each kernel's weights start, in floats from the first kernel's: the
// phases of those before it and one more phase each.
constexpr size_t KernelStart(int kernel) {
  size_t at = 0;
  for (int k = 0; k < kernel; ++k) at += size_t{static_cast<unsigned>(SincFinePhases(k)) + 1} * kSincTaps;
  return at;
}
constexpr size_t kAllFloats = KernelStart(kSincKernels);
constexpr size_t kAlignFloats = 16;  // 64 bytes
// Zero until the first sinc mix, so that it costs no file size: aligned by
// hand (an over-aligned object can land among the initialised data), and on
// Windows, where GCC with a data section per object puts zero objects among
// the initialised data (1.2 MB more in the program file), placed in .bss by
// name.
#if defined(_WIN32) && defined(__GNUC__)
__attribute__((section(".bss")))
#endif
float storage[kAllFloats + kAlignFloats];

float* AlignedStart() {
  const uintptr_t at = reinterpret_cast<uintptr_t>(storage);
  const uintptr_t aligned = (at + (kAlignFloats * sizeof(float) - 1)) & ~uintptr_t{kAlignFloats * sizeof(float) - 1};
  return storage + (aligned - at) / sizeof(float);
}

// One kernel's phases: phase p lies part = p mod n of the way from coarse
// phase p / n to the next, n = 2^bits. A count n/2 gives the even phases of
// a count n exactly (part/n is the same float as 2 part/2n).
void FillKernel(const float (*coarse)[kSincTaps], int bits, float* kernel) {
  const int between = 1 << bits;
  const int phases = kSincPhases << bits;
  for (int phase = 0; phase <= phases; ++phase) {
    const int at = phase >> bits;
    const int part = phase & (between - 1);
    const float t = static_cast<float>(part) / static_cast<float>(between);  // exact
    for (int tap = 0; tap < kSincTaps; ++tap) {
      const float w0 = coarse[at][tap];
      kernel[phase * kSincTaps + tap] = part == 0 ? w0 : w0 + t * (coarse[at + 1][tap] - w0);
    }
  }
}

float* Fill() {
  float* start = AlignedStart();
  for (int k = 0; k < kSincKernels; ++k) FillKernel(kSincTable[k], kSincFineBits[k], start + KernelStart(k));
  return start;
}

}  // namespace

SincKernel FineSincKernel(int kernel) {
  // Made on the first sinc mix (about a millisecond) and kept.
  static const float* const table = Fill();
  return {reinterpret_cast<const float (*)[kSincTaps]>(table + KernelStart(kernel)), SincPhaseShift(kSincFineBits[kernel])};
}

}  // namespace xmloop::engine::kernels
