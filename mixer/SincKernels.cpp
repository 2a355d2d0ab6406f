// The sinc's kernels at the phases the mixer reads (see MixKernels.h). Built
// with the plain compiler flags, whatever the paths are built with, so that
// each weight is the same single-precision value on every path and CPU.
#include <cstddef>
#include <cstdint>

#include "mixer/MixKernels.h"

namespace xmloop::kernels {

namespace {

constexpr size_t kKernelFloats = size_t{kSincFinePhases + 1} * kSincTaps;
constexpr size_t kAlignFloats = 16;  // 64 bytes
// Zero until the first sinc mix, so that it costs no file size: aligned by
// hand (an over-aligned object can land among the initialised data), and on
// Windows, where GCC with a data section per object puts zero objects among
// the initialised data (2.4 MB more in the program file), placed in .bss by
// name.
#if defined(_WIN32) && defined(__GNUC__)
__attribute__((section(".bss")))
#endif
float storage[kSincKernels * kKernelFloats + kAlignFloats];

float* AlignedStart() {
  const uintptr_t at = reinterpret_cast<uintptr_t>(storage);
  const uintptr_t aligned = (at + (kAlignFloats * sizeof(float) - 1)) & ~uintptr_t{kAlignFloats * sizeof(float) - 1};
  return storage + (aligned - at) / sizeof(float);
}

float* Fill() {
  float* start = AlignedStart();
  constexpr int kBetween = 1 << kSincFineBits;
  for (int k = 0; k < kSincKernels; ++k) {
    float* kernel = start + k * kKernelFloats;
    for (int phase = 0; phase <= kSincFinePhases; ++phase) {
      const int coarse = phase >> kSincFineBits;
      const int part = phase & (kBetween - 1);
      const float t = static_cast<float>(part) / static_cast<float>(kBetween);  // exact
      for (int tap = 0; tap < kSincTaps; ++tap) {
        const float w0 = kSincTable[k][coarse][tap];
        kernel[phase * kSincTaps + tap] = part == 0 ? w0 : w0 + t * (kSincTable[k][coarse + 1][tap] - w0);
      }
    }
  }
  return start;
}

}  // namespace

SincKernel FineSincKernel(int kernel) {
  // 2.4 MB, made on the first sinc mix (about a millisecond) and kept.
  static const float* const table = Fill();
  return reinterpret_cast<SincKernel>(table + kernel * kKernelFloats);
}

}  // namespace xmloop::kernels
