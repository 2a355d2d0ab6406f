// The mixer alone: nanoseconds per voice-frame for one voice (forward loop,
// step 0.7) with and without a ramp, and for 32 voices at once.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "mixer/Mixer.h"
#include "mixer/Voice.h"
#include "module/Module.h"

namespace xmloop::bench {
namespace {

constexpr uint32_t kBlock = 884;
constexpr uint32_t kStep07 = 3006477107u;  // 0.7 * 2^32

// A looped sample with its guard frame and slack, as the loader makes it.
struct LoopedSample {
  std::vector<int16_t> frames;
  Sample sample{};
  LoopedSample(uint32_t length, uint32_t seed) : frames(length + kSampleSlackFrames, 0) {
    std::mt19937 random(seed);
    for (uint32_t i = 0; i < length; ++i) frames[i] = static_cast<int16_t>(random());
    frames[length] = frames[0];
    sample.data = frames.data();
    sample.length = length;
    sample.loopStart = 0;
    sample.loopLength = length;
    sample.loopKind = kLoopForward;
    sample.bits = 16;
  }
};

void Steady(Voice& v, const Sample& s, uint32_t step, uint32_t fraction) {
  v.sample = &s;
  v.step = step;
  v.stepFraction = fraction;
  v.leftVolume = v.currentLeft = v.lastLeftTarget = 200;
  v.rightVolume = v.currentRight = v.lastRightTarget = 90;
}

using MixFunction = void (*)(VoiceTable&, float*, uint32_t, uint64_t);

void ReportPerVoiceFrame(benchmark::State& state, uint64_t voiceFrames) {
  // Seconds per voice-frame, shown with an SI prefix (1.2n: 1.2 ns).
  state.counters["per_voice_frame"] =
      benchmark::Counter(static_cast<double>(voiceFrames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <MixFunction kMix>
void OneVoice(benchmark::State& state, bool ramp) {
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
    kMix(voices, area.data(), frames, ~uint64_t{0});
    benchmark::ClobberMemory();
  }
  ReportPerVoiceFrame(state, state.iterations() * frames);
}

template <MixFunction kMix>
void ThirtyTwoVoices(benchmark::State& state) {
  std::vector<std::unique_ptr<LoopedSample>> samples;
  VoiceTable voices;
  ResetVoices(voices);
  for (int i = 0; i < 32; ++i) {
    samples.push_back(std::make_unique<LoopedSample>(1000 + 500 * i, i + 10));
    // Steps from about 0.3 to 2.1 frames per output frame.
    const uint64_t step = (uint64_t{1} << 32) * 3 / 10 + (uint64_t{1} << 32) * i / 18;
    Steady(voices[i * 2], samples.back()->sample, static_cast<uint32_t>(step >> 32), static_cast<uint32_t>(step));
  }
  std::vector<float> area(2 * kBlock, 0.0f);
  for (auto _ : state) {
    kMix(voices, area.data(), kBlock, ~uint64_t{0});
    benchmark::ClobberMemory();
  }
  ReportPerVoiceFrame(state, state.iterations() * kBlock * 32);
}

void BM_MixOneVoice(benchmark::State& state) { OneVoice<MixVoices>(state, false); }
void BM_MixOneVoiceRamp(benchmark::State& state) { OneVoice<MixVoices>(state, true); }
void BM_Mix32Voices(benchmark::State& state) { ThirtyTwoVoices<MixVoices>(state); }
// The plain one-frame form, for comparison.
void BM_MixOneVoicePlain(benchmark::State& state) { OneVoice<MixVoicesPlain>(state, false); }
void BM_Mix32VoicesPlain(benchmark::State& state) { ThirtyTwoVoices<MixVoicesPlain>(state); }

BENCHMARK(BM_MixOneVoice);
BENCHMARK(BM_MixOneVoiceRamp);
BENCHMARK(BM_Mix32Voices);
BENCHMARK(BM_MixOneVoicePlain);
BENCHMARK(BM_Mix32VoicesPlain);

}  // namespace
}  // namespace xmloop::bench
