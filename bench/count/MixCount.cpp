// Mixes the 32 voices of BM_Mix32Voices for a number of blocks on one path in
// one interpolation kind, and nothing else: run under an emulator that
// counts the instructions it executes (tools/count-instructions.sh), two
// runs of different lengths give the instructions per voice-frame, where a
// time would mean nothing.
//   xmloop-mixcount PATH KIND BLOCKS
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/BenchVoices.h"
#include "mixer/Mixer.h"

namespace xmloop::engine::bench {
namespace {

constexpr uint32_t kBlock = 884;

bool KindNamed(const char* name, Interpolation* kind) {
  const char* const names[kInterpolationCount] = {"none", "linear", "cubic", "sinc"};
  for (int k = 0; k < kInterpolationCount; ++k) {
    if (std::strcmp(name, names[k]) == 0) {
      *kind = static_cast<Interpolation>(k);
      return true;
    }
  }
  return false;
}

int Run(int argc, char** argv) {
  MixerPath path{};
  Interpolation kind{};
  char* end = nullptr;
  const long blocks = argc == 4 ? std::strtol(argv[3], &end, 10) : 0;
  if (argc != 4 || !MixerPathNamed(argv[1], &path) || !KindNamed(argv[2], &kind) || *end != '\0' || blocks < 1 ||
      blocks > 1000000) {
    std::fprintf(stderr, "usage: xmloop-mixcount PATH KIND BLOCKS (a path, none|linear|cubic|sinc, 1 to 1000000)\n");
    return 2;
  }
  if (!MixerPathAvailable(path)) {
    std::fprintf(stderr, "xmloop-mixcount: the %s path is not available here\n", argv[1]);
    return 1;
  }
  std::vector<std::unique_ptr<LoopedSample>> samples;
  VoiceTable voices;
  ThirtyTwoVoicesOn(voices, samples);
  std::vector<float> area(2 * kBlock, 0.0f);
  for (long b = 0; b < blocks; ++b) MixVoicesOnPath(path, voices, area.data(), kBlock, ~uint64_t{0}, kind);
  // The mix's result, so that it is seen to be used.
  float sum = 0.0f;
  for (float value : area) sum += value;
  std::printf("%g\n", static_cast<double>(sum));
  return 0;
}

}  // namespace
}  // namespace xmloop::engine::bench

int main(int argc, char** argv) { return xmloop::engine::bench::Run(argc, argv); }
