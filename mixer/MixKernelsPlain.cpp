// The plain C++ inner loops: what a CPU without any of the vector sets runs,
// and the reference the vector sets are tested against.
#include "mixer/MixKernels.h"

namespace xmloop::engine::kernels {

namespace {

template <Interpolation kKind>
uint64_t SteadyPlain(const int16_t* data, uint32_t /*readable*/, uint64_t q, uint64_t delta, float* out, uint32_t count, float left,
                     float right) {
  const SincKernel sinc = kKind == Interpolation::Sinc ? SincKernelFor(StrideOf(delta)) : SincKernel{};
  uint32_t i = count;
  // Two frames per pass where the read is short; a long one (cubic, sinc)
  // gains nothing from the pairing and loses registers to it.
  constexpr bool kPaired = kKind == Interpolation::None || kKind == Interpolation::Linear;
  for (; kPaired && i >= 2; i -= 2, q += 2 * delta, out += 4) {
    const float x0 = Read<kKind>(data, q);
    const float x1 = Read<kKind>(data, q + delta);
    AddFrame(out, x0, left, right);
    AddFrame(out + 2, x1, left, right);
  }
  for (; i != 0; --i, q += delta, out += 2) AddFrame(out, Read<kKind>(data, q, sinc), left, right);
  return q;
}

template <Interpolation kKind>
uint64_t RampPlain(const int16_t* data, uint32_t /*readable*/, uint64_t q, uint64_t delta, float* out, uint32_t count,
                   RampGains& g) {
  // Kept in locals, as the stores to out could otherwise alias them.
  float left = g.left;
  float right = g.right;
  const SincKernel sinc = kKind == Interpolation::Sinc ? SincKernelFor(StrideOf(delta)) : SincKernel{};
  for (uint32_t i = 0; i < count; ++i, q += delta, out += 2) {
    AddFrame(out, Read<kKind>(data, q, sinc), left, right);
    left += g.leftStep;
    right += g.rightStep;
  }
  g.left = left;
  g.right = right;
  return q;
}

void ConvertPlain(const float* area, int16_t* out, size_t samples) {
  for (size_t i = 0; i < samples; ++i) out[i] = ConvertOne(area[i]);
}

// A build for size without the sinc weights (32 KB; the compact Windows
// program, which only ever plays at the default, linear) mixes a sinc
// request with the cubic loops.
#if defined(XMLOOP_MIXER_NO_SINC)
constexpr Interpolation kSincLoops = Interpolation::Cubic;
#else
constexpr Interpolation kSincLoops = Interpolation::Sinc;
#endif

}  // namespace

const Kernels kPlainKernels = {
    {SteadyPlain<Interpolation::None>, SteadyPlain<Interpolation::Linear>, SteadyPlain<Interpolation::Cubic>,
     SteadyPlain<kSincLoops>},
    {RampPlain<Interpolation::None>, RampPlain<Interpolation::Linear>, RampPlain<Interpolation::Cubic>,
     RampPlain<kSincLoops>},
    ConvertPlain};

}  // namespace xmloop::engine::kernels
