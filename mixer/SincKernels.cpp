// The sinc's kernels at the phases the mixer reads (see MixKernels.h). Built
// with the plain compiler flags, whatever the paths are built with, so that
// each weight is the same single-precision value on every path and CPU.
#include "mixer/MixKernels.h"

namespace xmloop::kernels {

namespace {

void FillFineTable(SincFineTable& table) {
  constexpr int kBetween = 1 << kSincFineBits;
  for (int k = 0; k < kSincKernels; ++k) {
    for (int phase = 0; phase <= kSincFinePhases; ++phase) {
      const int coarse = phase >> kSincFineBits;
      const int part = phase & (kBetween - 1);
      const float t = static_cast<float>(part) / static_cast<float>(kBetween);  // exact
      for (int tap = 0; tap < kSincTaps; ++tap) {
        const float w0 = kSincTable[k][coarse][tap];
        table.weights[k][phase][tap] = part == 0 ? w0 : w0 + t * (kSincTable[k][coarse + 1][tap] - w0);
      }
    }
  }
}

}  // namespace

const SincFineTable& FineSincTable() {
  // 2.4 MB, made on the first sinc mix (about a millisecond) and kept.
  static SincFineTable table;
  static const bool filled = (FillFineTable(table), true);
  (void)filled;
  return table;
}

}  // namespace xmloop::kernels
