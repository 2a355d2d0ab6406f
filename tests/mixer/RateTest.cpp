// The mixer's ramps and the voices' steps at other output rates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "mixer/Mixer.h"
#include "mixer/Pitch.h"
#include "mixer/Voice.h"
#include "module/Module.h"
#include "tests/mixer/TestSample.h"

namespace xmloop::engine {
namespace {

using test::TestSample;

// Checks by arithmetic and by mixing that a volume ramp scales with the output rate, then that a
// voice's step equals its frequency over the rate. The first test compares RampFrames with 128
// frames at 44100 Hz scaled and rounded, and mixes one looping voice to see where its fade ends.
// The second rebuilds each step from its integer and 32-bit fraction.
TEST(RateTest, RampsLastAboutTheSameTimeAtEveryRate) {
  struct Case {
    uint32_t rate;
    int32_t frames;
  };
  const Case cases[] = {{8000, 23}, {22050, 64}, {44100, 128}, {48000, 139}, {96000, 279}, {192000, 557}};
  for (const Case& c : cases) {
    EXPECT_EQ(RampFrames(c.rate), c.frames) << c.rate;
    EXPECT_EQ(c.frames, std::lround(128.0 * c.rate / 44100)) << c.rate;

    // A voice fading from 255 to 0 is silent from exactly that frame on.
    TestSample s(std::vector<int16_t>(1024, 1020), kLoopForward, 0, 1024);
    VoiceTable voices;
    ResetVoices(voices);
    SetVoicesRate(voices, c.rate);
    Voice& v = voices[0];
    v.sample = &s.sample;
    // Both the current volume and the last target are 255 while the volume asked for is 0, which
    // makes the mix a fade.
    v.currentLeft = v.lastLeftTarget = 255;
    v.leftVolume = 0;
    // The 700 stereo frames must outlast the longest ramp, 557 frames, since frame 557 is read at
    // index 1114.
    std::vector<float> area(2 * 700);
    MixVoices(voices, area.data(), 700);
    EXPECT_GT(area[2 * (c.frames - 1)], 0.0f) << c.rate;
    EXPECT_EQ(area[2 * c.frames], 0.0f) << c.rate;
    EXPECT_EQ(v.rampFramesLeft, 0);
  }
}

TEST(RateTest, StepsAreTheFrequencyOverTheRateAndStayBelow256) {
  for (const uint32_t rate : {8000u, 22050u, 44100u, 48000u, 192000u}) {
    for (const int32_t frequency : {kLowestFrequency, 8363, 44100, 1000000, kHighestFrequency}) {
      const Step step = FrequencyStep(frequency, rate);
      const double frames = step.integer + step.fraction / 4294967296.0;
      const int32_t heard = std::min(frequency, HighestFrequency(rate));
      EXPECT_NEAR(frames, static_cast<double>(heard) / rate, 1e-9) << frequency << " Hz at " << rate;
      EXPECT_LT(step.integer, 256u) << frequency << " Hz at " << rate;
    }
  }
  // One below 256 times the rate: 2047999 / 8000 is 255.999875, still under 256.
  EXPECT_EQ(HighestFrequency(8000), 256 * 8000 - 1);
  EXPECT_EQ(HighestFrequency(44100), kHighestFrequency);
  EXPECT_EQ(HighestFrequency(192000), kHighestFrequency);
}

}  // namespace
}  // namespace xmloop::engine
