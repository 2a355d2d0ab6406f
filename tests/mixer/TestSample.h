// Hand-built samples as the loader leaves them: the lead, the frames, the
// slack and the loop head (exactly those, so that a sanitizer build catches
// any read outside), with the frames that continue the loop around it and,
// for a short forward loop, its unrolled copy (unless `unroll` is false).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "module/Module.h"

namespace xmloop::engine::test {

struct TestSample {
  std::unique_ptr<int16_t[]> frames;
  Sample sample{};

  TestSample(const std::vector<int16_t>& data, uint8_t loopKind = kLoopNone, uint32_t loopStart = 0,
             uint32_t loopLength = 0, bool unroll = true) {
    const uint32_t length = static_cast<uint32_t>(data.size());
    frames.reset(new int16_t[kSampleLeadFrames + length + kSampleSlackFrames + kLoopHeadFrames]());
    for (uint32_t i = 0; i < length; ++i) frames[kSampleLeadFrames + i] = data[i];
    sample.data = length != 0 ? frames.get() + kSampleLeadFrames : nullptr;
    sample.length = length;
    sample.bits = 16;
    sample.loopKind = loopKind;
    if (loopKind == kLoopNone) {
      sample.loopStart = 0;
      sample.loopLength = length;
    } else {
      sample.loopStart = loopStart;
      sample.loopLength = loopLength;
      WriteLoopContinuation(sample);
      if (unroll) UnrollShortLoop(sample);
    }
  }
  ~TestSample() { FreeUnrolledLoop(sample); }
  TestSample(const TestSample&) = delete;
  TestSample& operator=(const TestSample&) = delete;
};

// 100, 200, 300, ... (count frames).
inline std::vector<int16_t> Ramp(uint32_t count, int16_t first = 100, int16_t stepBy = 100) {
  std::vector<int16_t> data(count);
  for (uint32_t i = 0; i < count; ++i) data[i] = static_cast<int16_t>(first + stepBy * static_cast<int32_t>(i));
  return data;
}

}  // namespace xmloop::engine::test
