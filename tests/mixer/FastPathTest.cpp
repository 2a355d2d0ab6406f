// The fast mix on every instruction-set path against the plain one-frame
// reference in every interpolation kind, and voices in every corner of their
// samples (the fast mix reads short loops from their unrolled copies, the
// reference never): a sanitizer build proves that no read leaves a sample's
// lead, frames and slack.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "mixer/Mixer.h"
#include "mixer/Pitch.h"
#include "mixer/Voice.h"
#include "module/Module.h"
#include "tests/mixer/TestSample.h"

namespace xmloop::engine {
namespace {

using test::TestSample;

struct SampleShape {
  uint32_t length;
  uint8_t kind;
  uint32_t loopStart, loopLength;
};

class Corners : public ::testing::Test {
 protected:
  void SetUp() override {
    const SampleShape shapes[] = {
        {1, kLoopNone, 0, 0},          {2, kLoopForward, 0, 2},       {1, kLoopPingPong, 0, 1},
        {3, kLoopPingPong, 1, 1},      {5, kLoopForward, 4, 1},       {17, kLoopPingPong, 0, 17},
        {100, kLoopForward, 0, 100},   {100, kLoopPingPong, 30, 40},  {1000, kLoopNone, 0, 0},
        {1000, kLoopForward, 999, 1},  {4000, kLoopPingPong, 0, 3},   {300, kLoopForward, 100, 100},
        {3000, kLoopForward, 2963, 37}, {2047, kLoopForward, 0, 2047}, {5, kLoopForward, 3, 2},
    };
    std::mt19937 random(7);
    for (const SampleShape& shape : shapes) {
      std::vector<int16_t> data(shape.length);
      for (int16_t& frame : data) frame = static_cast<int16_t>(random());
      samples.push_back(std::make_unique<TestSample>(data, shape.kind, shape.loopStart, shape.loopLength));
    }
    samples.push_back(nullptr);  // stands for emptySample
  }

  const Sample& PickSample(std::mt19937& random) {
    const auto& s = samples[random() % samples.size()];
    return s ? s->sample : emptySample;
  }

  // A voice anywhere in its sample, moving either way, at any step the
  // voice update can give (below 256 frames per output frame), in the
  // middle of a ramp or not.
  void RandomVoice(Voice& v, std::mt19937& random) {
    const Sample& s = PickSample(random);
    v.sample = &s;
    const uint32_t span = s.length == 0 ? 1 : s.length;
    v.position = static_cast<int32_t>(random() % span);
    v.fraction = random();
    v.backward = s.loopKind == kLoopPingPong && (random() & 1) != 0 ? 1 : 0;
    v.wrapped = random() % 2;
    switch (random() % 5) {
      case 0:
        v.step = 0;
        v.stepFraction = random() | 1;
        break;
      case 1:
        v.step = 1;
        v.stepFraction = random() % 2 == 0 ? 0 : random();
        break;
      case 2: {
        const Step step = FrequencyStep(kHighestFrequency - static_cast<int32_t>(random() % 1000));
        v.step = step.integer;
        v.stepFraction = step.fraction;
        break;
      }
      default: {
        const Step step = FrequencyStep(100 + static_cast<int32_t>(random() % 400000));
        v.step = step.integer;
        v.stepFraction = step.fraction;
        break;
      }
    }
    const bool silent = random() % 6 == 0;  // heard at gain 0
    v.leftVolume = silent ? 0 : static_cast<int32_t>(random() % 300);
    v.rightVolume = silent ? 0 : static_cast<int32_t>(random() % 300);
    v.currentLeft = random() % 2 == 0 ? v.leftVolume : static_cast<int32_t>(random() % 300);
    v.currentRight = static_cast<int32_t>(random() % 300);
    v.rampFramesLeft = 0;
  }

  std::vector<std::unique_ptr<TestSample>> samples;
};

// One test for each interpolation kind, so that the kinds run side by side.
class CornersOfKind : public Corners, public ::testing::WithParamInterface<int> {};

TEST_P(CornersOfKind, FastMixEqualsThePlainOneBitForBitOnEveryPath) {
  const int k = GetParam();
  const Interpolation kind = static_cast<Interpolation>(k);
  int pathsTried = 0;
  for (int p = 0; p < kMixerPathCount; ++p) {
    const MixerPath path = static_cast<MixerPath>(p);
    if (!MixerPathAvailable(path)) continue;
    ++pathsTried;
    std::mt19937 random(2024 + k);
    std::vector<float> fastArea(2 * 884);
    std::vector<float> plainArea(2 * 884);
    // The default kind most, the others enough to reach every corner.
    const int trials = kind == Interpolation::Linear ? 300 : 100;
    for (int trial = 0; trial < trials; ++trial) {
      VoiceTable fast;
      ResetVoices(fast);
      for (Voice& v : fast) {
        if (random() % 3 != 0) RandomVoice(v, random);
      }
      VoiceTable plain = fast;
      for (int call = 0; call < 12; ++call) {
        const uint32_t frames = 1 + random() % 884;
        const uint64_t mask = random() % 3 == 0 ? (uint64_t{random()} << 32 | random()) : ~uint64_t{0};
        for (size_t i = 0; i < fastArea.size(); ++i) fastArea[i] = plainArea[i] = static_cast<float>(i % 7);
        MixVoicesOnPath(path, fast, fastArea.data(), frames, mask, kind);
        MixVoicesPlain(plain, plainArea.data(), frames, mask, kind);
        ASSERT_EQ(0, std::memcmp(fastArea.data(), plainArea.data(), fastArea.size() * sizeof(float)))
            << MixerPathName(path) << " kind " << k << " trial " << trial << " call " << call;
        for (int i = 0; i < kVoiceCount; ++i) {
          ASSERT_EQ(0, std::memcmp(&fast[i], &plain[i], kVoiceStateBytes))
              << MixerPathName(path) << " kind " << k << " trial " << trial << " voice " << i;
        }
        if (random() % 2 == 0) {
          Voice& v = fast[random() % kVoiceCount];
          v.leftVolume = static_cast<int32_t>(random() % 256);
          plain[v.index].leftVolume = v.leftVolume;
        }
      }
    }
  }
  EXPECT_GE(pathsTried, 1);  // the plain path exists everywhere
}
std::string KindName(const ::testing::TestParamInfo<int>& info) {
  static const char* const names[] = {"none", "linear", "cubic", "sinc"};
  static_assert(sizeof(names) / sizeof(names[0]) == kInterpolationCount);
  return names[info.param];
}
INSTANTIATE_TEST_SUITE_P(Interpolation, CornersOfKind, ::testing::Range(0, kInterpolationCount), KindName);

TEST_F(Corners, FramesNeverComeFromOutsideTheSample) {
  // Every output must be a blend of two frames of the sample or its slack
  // (a sanitizer build also catches the read itself).
  std::mt19937 random(99);
  std::vector<float> area(2 * 884);
  for (int trial = 0; trial < 2000; ++trial) {
    VoiceTable voices;
    ResetVoices(voices);
    RandomVoice(voices[0], random);
    for (int call = 0; call < 4 && voices[0].sample != nullptr; ++call) {
      const uint32_t frames = 1 + random() % 884;
      MixVoices(voices, area.data(), frames, ~uint64_t{0}, static_cast<Interpolation>(trial % kInterpolationCount));
      const Voice& v = voices[0];
      if (v.sample == nullptr) break;
      ASSERT_GE(v.position, 0) << "trial " << trial;
      ASSERT_LE(static_cast<uint32_t>(v.position), v.sample->length) << "trial " << trial;
    }
  }
}

TEST(MixerCorners, AWrapThatFallsShortOfALoopAtFrameZeroStartsAtFrameZero) {
  // The 2^-24 frame counting stops this voice one hair before the loop end:
  // 98 + (2^32 - 128) units plus a step of 1.0 ends at 99.99999997.
  TestSample s(test::Ramp(100), kLoopForward, 0, 100);
  VoiceTable voices;
  ResetVoices(voices);
  Voice& v = voices[0];
  v.sample = &s.sample;
  v.position = 98;
  v.fraction = 0xFFFFFF80u;
  v.leftVolume = v.currentLeft = v.lastLeftTarget = 255;
  float area[4] = {};
  MixVoices(voices, area, 2);
  EXPECT_EQ(v.position, 1);
  EXPECT_EQ(v.fraction, 0u);
  EXPECT_FLOAT_EQ(area[2], 100.0f);  // frame 0, not the frame before the sample
}

TEST(MixerCorners, APingPongTurnThatFallsShortOfFrameZeroStartsAtFrameZero) {
  TestSample s(test::Ramp(100), kLoopPingPong, 0, 100);
  VoiceTable voices;
  ResetVoices(voices);
  Voice& v = voices[0];
  v.sample = &s.sample;
  v.position = 1;
  v.fraction = 0x80;
  v.backward = 1;
  v.leftVolume = v.currentLeft = v.lastLeftTarget = 255;
  float area[4] = {};
  MixVoices(voices, area, 2);
  EXPECT_EQ(v.backward, 0u);
  EXPECT_EQ(v.position, 1);
  EXPECT_EQ(v.fraction, 0u);
  EXPECT_FLOAT_EQ(area[2], 100.0f);
}

TEST(MixerCorners, AVoicePastItsBoundaryTurnsAtOnce) {
  struct Case {
    const char* name;
    uint8_t kind;
    int32_t position;
    uint32_t backward;
    int32_t after;  // position after one frame at step 1.0
    uint32_t afterBackward;
  };
  const Case cases[] = {
      {"backward below the loop start", kLoopPingPong, 50, 1, 150, 0},  // reflects to 149.99 first
      {"forward beyond the sample", kLoopForward, 305, 0, 106, 0},
      {"forward beyond the sample, ping-pong", kLoopPingPong, 305, 0, 106, 0},  // 95 - 2^-32, then 105
      {"forward beyond the sample, no loop", kLoopNone, 305, 0, 0, 0},
  };
  for (const Case& c : cases) {
    TestSample s(test::Ramp(300), c.kind, c.kind == kLoopNone ? 0 : 100, c.kind == kLoopNone ? 0 : 100);
    VoiceTable voices;
    ResetVoices(voices);
    Voice& v = voices[0];
    v.sample = &s.sample;
    v.position = c.position;
    v.backward = c.backward;
    float area[2] = {};
    MixVoices(voices, area, 1);
    EXPECT_EQ(v.position, c.after) << c.name;
    EXPECT_EQ(v.backward, c.afterBackward) << c.name;
  }
}


// Unheard steady voices on forward loops move in closed form once they have
// wrapped (many wraps at once), and on ping-pong loops turn in a loop of
// their own: they must land where the one-frame reference puts them, bit
// for bit, whatever the loop and the step. The steps include
// the corners of the 2^-24 frame counting: whole frames, multiples of 2^-24,
// loops a whole number of steps long, and steps a unit either side; loops
// from frame 0 (where a wrap may fall short of it) and from within.
TEST(UnheardLoops, MoveAsTheReferenceMovesThemBitForBit) {
  struct Loop {
    uint32_t length, loopStart, loopLength;
  };
  const Loop loops[] = {{64, 0, 64},     {100, 0, 7},       {300, 100, 64}, {2, 0, 2},  {5000, 0, 4999},
                        {70, 3, 1},      {9000, 1000, 8000}, {17, 16, 1},    {640, 0, 640}};
  std::mt19937 random(31);
  const auto stepOf = [&random](const Sample& s, int kind) -> uint64_t {
    const uint64_t loop = uint64_t{s.loopLength} << 32;
    switch (kind) {
      case 0:
        return uint64_t{1 + random() % 4} << 32;  // whole frames
      case 1:
        return (uint64_t{random()} % (uint64_t{4} << 24)) << 8;  // a multiple of 2^-24 frame
      case 2: {
        // The loop a whole number of steps long, and a unit or two off it.
        const uint64_t steps = 1 + random() % 200;
        return loop / steps + (random() % 5) - 2;
      }
      case 3:
        return uint64_t{random()} << (random() % 3);  // under a frame to four
      case 4: {
        // Near 2^-11 frame with a large part below 2^-24 (which the count
        // to the loop's end drops): on a loop of a frame or a few, a run
        // that starts between two wraps then often counts another number
        // of frames to the end than the run before it went on with.
        const uint64_t units = (uint64_t{1} << 13) + random() % (uint64_t{1} << 13);
        return units << 8 | (0x80 + random() % 128);
      }
      default: {
        const Step step = FrequencyStep(100 + static_cast<int32_t>(random() % 400000));
        return uint64_t{step.integer} << 32 | step.fraction;
      }
    }
  };
  for (const auto& [shape, kind] : [&loops] {
         std::vector<std::pair<Loop, uint8_t>> both;
         for (const Loop& loop : loops) {
           both.emplace_back(loop, kLoopForward);
           both.emplace_back(loop, kLoopPingPong);
         }
         return both;
       }()) {
    std::vector<int16_t> data(shape.length, 100);
    TestSample sample(data, kind, shape.loopStart, shape.loopLength);
    for (int trial = 0; trial < 400; ++trial) {
      VoiceTable fast;
      ResetVoices(fast);
      for (int i = 0; i < 8; ++i) {
        Voice& v = fast[i];
        v.sample = &sample.sample;
        const uint64_t step = stepOf(sample.sample, (trial + i) % 6);
        if (step == 0 || (step >> 32) >= 256) continue;
        v.step = static_cast<uint32_t>(step >> 32);
        v.stepFraction = static_cast<uint32_t>(step);
        // In the loop, before it, or a hair before its end.
        const uint32_t where = random() % 3;
        v.position = static_cast<int32_t>(where == 0   ? shape.loopStart + random() % shape.loopLength
                                          : where == 1 ? random() % (shape.loopStart + shape.loopLength)
                                                       : shape.loopStart + shape.loopLength - 1);
        v.fraction = where == 2 ? 0xFFFFFFFFu - random() % 512 : random();
        v.wrapped = random() % 2;
        v.backward = kind == kLoopPingPong && where != 1 ? random() % 2 : 0;
        v.leftVolume = v.currentLeft = v.lastLeftTarget = static_cast<int32_t>(random() % 256);
      }
      VoiceTable plain = fast;
      float area[2 * 884] = {};
      for (int call = 0; call < 6; ++call) {
        const uint32_t frames = 1 + random() % 884;
        MixVoices(fast, area, frames, 0);
        MixVoicesPlain(plain, area, frames, 0);
        for (int i = 0; i < 8; ++i) {
          ASSERT_EQ(0, std::memcmp(&fast[i], &plain[i], kVoiceStateBytes))
              << (kind == kLoopPingPong ? "ping-pong " : "forward ") << "loop " << shape.loopStart << "+"
              << shape.loopLength << " trial " << trial << " voice " << i
              << " call " << call << ": at " << fast[i].position << "." << fast[i].fraction << ", the reference at "
              << plain[i].position << "." << plain[i].fraction;
        }
      }
    }
  }
}

}  // namespace
}  // namespace xmloop::engine
