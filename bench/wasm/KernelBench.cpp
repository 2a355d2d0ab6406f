// The WebAssembly mixing loops alone, in Node (bench/wasm/run.sh): ns per
// frame of the simd128 loops at steady gains, one voice at a time and six
// voices in turn on one, three and six sinc kernels (what the weights' place
// in memory costs), and ns per sample of the conversion. That they give the
// plain loops' bits is tests/wasm/PathTest.cpp's part.
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "mixer/MixKernels.h"
#include "mixer/Mixer.h"

using namespace xmloop::engine;
using namespace xmloop::engine::kernels;

namespace {

constexpr uint32_t kFrames = 1 << 20;  // random 16-bit frames, a lead of 64 before the first read
constexpr uint32_t kLead = 64;
constexpr uint32_t kCallFrames = 884;  // a block

const Kernels& Fast() { return PathKernels(MixerPath::Simd128); }

std::vector<int16_t> RandomFrames() {
  std::mt19937 random(1);
  std::vector<int16_t> frames(kFrames);
  for (int16_t& frame : frames) frame = static_cast<int16_t>(random());
  return frames;
}

// The fastest of seven runs of `calls` calls of voice after voice.
double NsPerFrame(const std::vector<int16_t>& frames, int kind, const std::vector<uint64_t>& voiceSteps, int calls) {
  std::vector<float> out(2 * kCallFrames);
  const size_t voices = voiceSteps.size();
  const uint32_t span = (kFrames - 2 * kLead) / static_cast<uint32_t>(voices);
  double best = 1e30;
  for (int run = 0; run < 7; ++run) {
    std::vector<uint64_t> q(voices);
    for (size_t v = 0; v < voices; ++v) q[v] = uint64_t{kLead + v * span} << 32;
    const auto start = std::chrono::steady_clock::now();
    for (int c = 0; c < calls; ++c) {
      for (size_t v = 0; v < voices; ++v) {
        q[v] = Fast().steady[kind](frames.data(), kFrames, q[v], voiceSteps[v], out.data(), kCallFrames, 0.3f, 0.7f);
        if ((q[v] >> 32) + 16 * kCallFrames >= kLead + (v + 1) * span) q[v] = uint64_t{kLead + v * span} << 32;
      }
    }
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    best = std::min(best, ns / (double{kCallFrames} * calls * voices));
  }
  return best;
}

double NsPerSample() {
  std::mt19937 random(2);
  std::vector<float> area(2 * 4096);
  for (float& value : area) value = static_cast<float>(static_cast<int32_t>(random())) / 32768.0f;
  std::vector<int16_t> samples(area.size());
  double best = 1e30;
  for (int run = 0; run < 7; ++run) {
    const auto start = std::chrono::steady_clock::now();
    for (int c = 0; c < 1000; ++c) Fast().convert(area.data(), samples.data(), area.size());
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    best = std::min(best, ns / (1000.0 * area.size()));
  }
  return best;
}

}  // namespace

int main() {
  if (!MixerPathAvailable(MixerPath::Simd128)) {
    std::printf("this build has no simd128 loops\n");
    return 1;
  }
  const std::vector<int16_t> frames = RandomFrames();
  const char* const kinds[] = {"none", "linear", "cubic", "sinc"};
  std::printf("ns per frame, one voice, steady gains (simd128)\n%-8s", "step");
  const uint64_t steps[] = {0x0A0000000ull, 0x100000000ull, 0x12345678Aull, 0x1C0000000ull, 0x280000000ull,
                            0x3A0000000ull, 0x600000000ull, 0xC00000000ull};
  for (const char* kind : kinds) std::printf("%8s", kind);
  std::printf("\n");
  for (uint64_t step : steps) {
    std::printf("%-8.3f", static_cast<double>(step) / 4294967296.0);
    for (int kind = 0; kind < kInterpolationCount; ++kind) std::printf("%8.3f", NsPerFrame(frames, kind, {step}, 1000));
    std::printf("\n");
  }
  // Steps whose fractions run through every phase, on kernel 0, kernels 0
  // to 2, and six of kernels 2 to 8.
  const std::vector<std::vector<uint64_t>> sets = {
      {0x0A34A7B3Aull, 0x0B9F3C2D9ull, 0x0C33E81D3ull, 0x0D2CD7A39ull, 0x0E812345Aull, 0x0F013579Bull},
      {0x0A34A7B3Aull, 0x0B9F3C2D9ull, 0x1134A7B3Aull, 0x1139F3C2Dull, 0x1534A7B3Aull, 0x1539F3C2Dull},
      {0x1334A7B3Aull, 0x19F3C2D9Aull, 0x233E81D36ull, 0x2CD7A39C2ull, 0x3012345A6ull, 0x3812345A6ull},
  };
  const char* const names[] = {"one kernel", "three kernels", "six kernels"};
  std::printf("ns per frame of sinc, six voices in turn\n");
  for (size_t i = 0; i < sets.size(); ++i) std::printf("%-16s%8.3f\n", names[i], NsPerFrame(frames, 3, sets[i], 300));
  std::printf("ns per sample of the conversion: %.3f\n", NsPerSample());
  return 0;
}
