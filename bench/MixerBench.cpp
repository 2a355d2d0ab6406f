// The mixer alone: nanoseconds per voice-frame for one voice (forward loop,
// step 0.7) with and without a ramp, and for 32 voices at once, on every
// instruction-set path this CPU has and in the plain one-frame reference, in
// every interpolation kind (linear, the default, without a suffix); the
// conversion of a block to 16-bit samples per path; and 20 s of 32
// one-frame loops at the top pitch, ping-pong and forward, in CPU time.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchVoices.h"
#include "mixer/Convert.h"
#include "mixer/Mixer.h"
#include "mixer/Pitch.h"
#include "mixer/Voice.h"
#include "module/Module.h"

namespace xmloop::engine::bench {
namespace {

constexpr uint32_t kBlock = 884;
constexpr uint32_t kStep07 = 3006477107u;  // 0.7 * 2^32

// Mixes through a path, or through the one-frame reference for kReference,
// in the kind of interpolation of the benchmark.
constexpr int kReference = -1;

struct Mixing {
  int path;
  Interpolation kind;
};

void Mix(Mixing how, VoiceTable& voices, float* area, uint32_t frames) {
  if (how.path == kReference) {
    MixVoicesPlain(voices, area, frames, ~uint64_t{0}, how.kind);
  } else {
    MixVoicesOnPath(static_cast<MixerPath>(how.path), voices, area, frames, ~uint64_t{0}, how.kind);
  }
}

void ReportPerVoiceFrame(benchmark::State& state, uint64_t voiceFrames) {
  // Seconds per voice-frame, shown with an SI prefix (1.2n: 1.2 ns).
  state.counters["per_voice_frame"] =
      benchmark::Counter(static_cast<double>(voiceFrames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void OneVoice(benchmark::State& state, Mixing how, bool ramp) {
  LoopedSample s(4096, 1);
  VoiceTable voices;
  ResetVoices(voices);
  Steady(voices[0], s.sample, 0, kStep07);
  // With a ramp: every call sets a new target, so all 128 frames ramp.
  const uint32_t frames = ramp ? kRampFrames : kBlock;
  std::vector<float> area(2 * kBlock, 0.0f);
  bool high = false;
  for (auto _ : state) {
    if (ramp) {
      high = !high;
      voices[0].leftVolume = high ? 250 : 20;
      voices[0].rightVolume = high ? 10 : 240;
    }
    Mix(how, voices, area.data(), frames);
    benchmark::ClobberMemory();
  }
  ReportPerVoiceFrame(state, state.iterations() * frames);
}

void ThirtyTwoVoices(benchmark::State& state, Mixing how) {
  std::vector<std::unique_ptr<LoopedSample>> samples;
  VoiceTable voices;
  ThirtyTwoVoicesOn(voices, samples);
  std::vector<float> area(2 * kBlock, 0.0f);
  for (auto _ : state) {
    Mix(how, voices, area.data(), kBlock);
    benchmark::ClobberMemory();
  }
  ReportPerVoiceFrame(state, state.iterations() * kBlock * 32);
}

// 20 s of 32 voices on one-frame loops at the top pitch, mixed by the
// player's mixer in blocks: each frame crosses the loop about 255 times,
// which the ping-pong turn must not pay for one crossing at a time.
void TopPitchOneFrameLoops(benchmark::State& state, uint8_t kind) {
  std::vector<std::unique_ptr<LoopedSample>> samples;
  VoiceTable voices;
  ResetVoices(voices);
  const Step top = FrequencyStep(kHighestFrequency);
  for (int i = 0; i < 32; ++i) {
    samples.push_back(std::make_unique<LoopedSample>(1, i + 40, kind));
    Steady(voices[i], samples.back()->sample, top.integer, top.fraction);
  }
  std::vector<float> area(2 * kBlock, 0.0f);
  constexpr uint32_t kFrames = 20 * 44100;
  for (auto _ : state) {
    for (uint32_t done = 0; done < kFrames; done += kBlock) {
      MixVoices(voices, area.data(), kBlock < kFrames - done ? kBlock : kFrames - done);
      benchmark::ClobberMemory();
    }
  }
}

// A block of mixing values across the whole range and beyond.
void ConvertOneBlock(benchmark::State& state, MixerPath path) {
  std::vector<float> area(2 * kBlock);
  std::mt19937 random(5);
  for (float& value : area) value = static_cast<float>(static_cast<int32_t>(random() % 80000) - 40000) * 1.01f;
  std::vector<int16_t> out(area.size());
  for (auto _ : state) {
    ConvertBlockOnPath(path, area.data(), out.data(), area.size());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * area.size()));
}

const char* const kKindNames[kInterpolationCount] = {"none", "linear", "cubic", "sinc"};

const int registered = [] {
  for (int path = kReference; path < kMixerPathCount; ++path) {
    if (path != kReference && !MixerPathAvailable(static_cast<MixerPath>(path))) continue;
    const std::string name = path == kReference ? "reference" : MixerPathName(static_cast<MixerPath>(path));
    for (int k = 0; k < kInterpolationCount; ++k) {
      const Mixing how{path, static_cast<Interpolation>(k)};
      const std::string suffix = how.kind == Interpolation::Linear ? "" : std::string("/") + kKindNames[k];
      benchmark::RegisterBenchmark(("BM_MixOneVoice/" + name + suffix).c_str(), OneVoice, how, false);
      benchmark::RegisterBenchmark(("BM_MixOneVoiceRamp/" + name + suffix).c_str(), OneVoice, how, true);
      benchmark::RegisterBenchmark(("BM_Mix32Voices/" + name + suffix).c_str(), ThirtyTwoVoices, how);
    }
    if (path != kReference) {
      benchmark::RegisterBenchmark(("BM_ConvertBlock/" + name).c_str(), ConvertOneBlock, static_cast<MixerPath>(path));
    }
  }
  benchmark::RegisterBenchmark("BM_TopPitchOneFrameLoops20s/pingpong", TopPitchOneFrameLoops, kLoopPingPong)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_TopPitchOneFrameLoops20s/forward", TopPitchOneFrameLoops, kLoopForward)
      ->Unit(benchmark::kMillisecond);
  return 0;
}();

}  // namespace
}  // namespace xmloop::engine::bench
