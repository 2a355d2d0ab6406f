// The WebAssembly module's vector loops against the plain ones, in Node
// (web/test/run.sh): every interpolation kind, steady and ramping, forward and
// backward, at steps from none to the highest a voice reaches, over runs of
// every length a pass can leave over, from positions anywhere in a frame; and
// the conversion of the values whose rounding or limits are easy to get
// wrong. The same frames, positions and gains, bit for bit, or a line for
// each case that differs and a failing exit.
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "mixer/MixKernels.h"
#include "mixer/Mixer.h"

using namespace xmloop::engine;
using namespace xmloop::engine::kernels;

namespace {

constexpr uint32_t kFrames = 1 << 16;
constexpr uint32_t kStart = 20000;  // the positions' integer parts, far from both ends

int failures = 0;
int cases = 0;

void Expect(bool same, const char* what, int kind, uint64_t delta, uint32_t count) {
  ++cases;
  if (same) return;
  ++failures;
  std::printf("FAIL  %s, kind %d, move %#llx, %u frames: simd128 differs from plain\n", what, kind,
              static_cast<unsigned long long>(delta), count);
}

// Random frames with the extremes among them.
std::vector<int16_t> TestFrames() {
  std::mt19937 random(7);
  std::vector<int16_t> frames(kFrames);
  for (uint32_t i = 0; i < kFrames; ++i) {
    const uint32_t r = random();
    frames[i] = r % 17 == 0 ? int16_t{-32768} : r % 19 == 0 ? int16_t{32767} : static_cast<int16_t>(r);
  }
  return frames;
}

void CheckMixing(const Kernels& fast, const std::vector<int16_t>& frames) {
  // Steps (32.32, as the mix moves: lowest bit clear): none, tiny, below one,
  // one, odd fractions, the sinc kernels' bounds and either side of them, a
  // few frames, and up to the highest a voice gets (below 256 frames).
  const uint64_t steps[] = {0,           2,           0x0A0000000, 0x0FFFFFFFE, 0x100000000, 0x12345678A,
                            0x1306FE0A2, 0x1306FE0A4, 0x1C0000000, 0x200000000, 0x2CD7A39C2, 0x35D13F32A,
                            0x400000000, 0x400000002, 0x5013579BE, 0xC00000000, 0x1400000000, 0xFF00000000};
  const uint32_t counts[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16, 17, 100, 884};
  std::mt19937 random(11);
  std::vector<float> a(2 * 884), b(2 * 884);
  for (int kind = 0; kind < kInterpolationCount; ++kind) {
    for (uint64_t step : steps) {
      for (uint32_t count : counts) {
        // A high step over many frames would leave the frames: fewer there.
        const uint32_t n = step * count > (uint64_t{kStart - 64} << 32) ? 8 : count;
        for (uint64_t delta : {step, uint64_t{0} - step}) {
          const uint64_t q = ((uint64_t{kStart} << 32) | random()) & ~uint64_t{1};
          for (size_t i = 0; i < a.size(); ++i) a[i] = b[i] = static_cast<float>(static_cast<int32_t>(random() % 2001) - 1000);
          const float left = static_cast<float>(random() % 256) / 255.0f;
          const float right = static_cast<float>(random() % 256) / 255.0f;
          const uint64_t qa = fast.steady[kind](frames.data(), kFrames, q, delta, a.data(), n, left, right);
          const uint64_t qb = kPlainKernels.steady[kind](frames.data(), kFrames, q, delta, b.data(), n, left, right);
          Expect(qa == qb && a == b, "steady", kind, delta, n);
          RampGains ga{left, right, (static_cast<float>(random() % 511) - 255.0f) / 32640.0f,
                       (static_cast<float>(random() % 511) - 255.0f) / 32640.0f};
          RampGains gb = ga;
          const uint64_t ra = fast.ramp[kind](frames.data(), kFrames, q, delta, a.data(), n, ga);
          const uint64_t rb = kPlainKernels.ramp[kind](frames.data(), kFrames, q, delta, b.data(), n, gb);
          Expect(ra == rb && a == b && std::memcmp(&ga, &gb, sizeof ga) == 0, "ramp", kind, delta, n);
        }
      }
    }
  }
}

void CheckConversion(const Kernels& fast) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float special[] = {0.0f,      -0.0f,     0.5f,      1.5f,      2.5f,      -0.5f,      -1.5f,     -2.5f,
                           32766.5f,  32767.0f,  32767.5f,  32768.0f,  -32767.5f, -32768.0f,  -32768.5f, -32769.0f,
                           1e9f,      -1e9f,     inf,       -inf,      nan,       -nan,       12345.49f, -12345.51f,
                           0.499999f, 0.500001f, 1e-30f,    -1e-30f,   100.25f,   -100.75f,   8388607.f, -8388609.f};
  std::mt19937 random(13);
  // Every special value in every lane of a pass, then a tail shorter than one.
  std::vector<float> area;
  for (int round = 0; round < 8; ++round) {
    for (float value : special) area.push_back(value);
  }
  for (int i = 0; i < 3 + 4096; ++i) area.push_back(static_cast<float>(static_cast<int32_t>(random())) / 32768.0f);
  std::vector<int16_t> a(area.size()), b(area.size());
  fast.convert(area.data(), a.data(), area.size());
  kPlainKernels.convert(area.data(), b.data(), area.size());
  Expect(a == b, "conversion", 0, 0, static_cast<uint32_t>(area.size()));
}

}  // namespace

int main() {
  if (!MixerPathAvailable(MixerPath::Simd128)) {
    std::printf("FAIL  this build has no simd128 loops\n");
    return 1;
  }
  const Kernels& fast = PathKernels(MixerPath::Simd128);
  CheckMixing(fast, TestFrames());
  CheckConversion(fast);
  if (failures != 0) return 1;
  std::printf("ok    %d cases: the simd128 loops give the plain loops' bits\n", cases);
  return 0;
}
