// The voices the mixer benchmarks mix, shared by the timed benchmarks and
// the instruction count under an emulator (bench/count), so that both
// measure the same work.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "mixer/Voice.h"
#include "module/Module.h"

namespace xmloop::engine::bench {

// A looped sample with its lead, slack and loop tail, as the loader makes it.
struct LoopedSample {
  std::vector<int16_t> frames;
  Sample sample{};
  LoopedSample(uint32_t length, uint32_t seed, uint8_t kind = kLoopForward)
      : frames(kSampleLeadFrames + length + kSampleSlackFrames + kLoopHeadFrames, 0) {
    std::mt19937 random(seed);
    for (uint32_t i = 0; i < length; ++i) frames[kSampleLeadFrames + i] = static_cast<int16_t>(random());
    sample.data = frames.data() + kSampleLeadFrames;
    sample.length = length;
    sample.loopStart = 0;
    sample.loopLength = length;
    sample.loopKind = kind;
    sample.bits = 16;
    WriteLoopContinuation(sample);
  }
};

inline void Steady(Voice& v, const Sample& s, uint32_t step, uint32_t fraction) {
  v.sample = &s;
  v.step = step;
  v.stepFraction = fraction;
  v.leftVolume = v.currentLeft = v.lastLeftTarget = 200;
  v.rightVolume = v.currentRight = v.lastRightTarget = 90;
}

// 32 voices (every other one of the 64) at steady gains on forward loops of
// 1,000 to 16,500 frames, at steps from about 0.3 to 2.1 frames per output
// frame; samples holds their samples.
inline void ThirtyTwoVoicesOn(VoiceTable& voices, std::vector<std::unique_ptr<LoopedSample>>& samples) {
  ResetVoices(voices);
  for (int i = 0; i < 32; ++i) {
    samples.push_back(std::make_unique<LoopedSample>(1000 + 500 * i, i + 10));
    const uint64_t step = (uint64_t{1} << 32) * 3 / 10 + (uint64_t{1} << 32) * i / 18;
    Steady(voices[i * 2], samples.back()->sample, static_cast<uint32_t>(step >> 32), static_cast<uint32_t>(step));
  }
}

}  // namespace xmloop::engine::bench
