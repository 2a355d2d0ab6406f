#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "mixer/Mixer.h"
#include "mixer/Voice.h"
#include "module/Module.h"
#include "tests/mixer/TestSample.h"

namespace xmloop::engine {
namespace {

using test::Ramp;
using test::TestSample;

constexpr uint64_t kOnlyVoice0 = 1;

// Voice 0 of a fresh table on the sample: steady volumes, no ramp pending.
Voice& Steady(VoiceTable& voices, const Sample& s, int32_t left, int32_t right, uint32_t step,
              uint32_t stepFraction = 0) {
  // The reset comes first, so a test that needs another position, direction or volume must set it
  // after this call. The returned reference points into the caller's table.
  ResetVoices(voices);
  Voice& v = voices[0];
  v.sample = &s;
  v.step = step;
  v.stepFraction = stepFraction;
  // Volume, current level and last target have to agree here: a volume that differs from them is
  // what starts a ramp, and later tests change just one of them to get one.
  v.leftVolume = v.currentLeft = v.lastLeftTarget = left;
  v.rightVolume = v.currentRight = v.lastRightTarget = right;
  return v;
}

TEST(MixerTest, StepOneAddsTheFramesTimesTheGains) {
  TestSample s(Ramp(100), kLoopForward, 0, 100);
  VoiceTable voices;
  // Volume 255 is gain 1 and 51 is gain 0.2, so frame i, which holds 100 * (i + 1), adds 100 * (i
  // + 1) on the left and 20 * (i + 1) on the right.
  Steady(voices, s.sample, 255, 51, 1);
  std::vector<float> area(2 * 8, 1.0f);  // the mixer adds; it never clears
  MixVoices(voices, area.data(), 8);
  for (int i = 0; i < 8; ++i) {
    EXPECT_FLOAT_EQ(area[2 * i], 1.0f + 100.0f * (i + 1)) << "frame " << i;
    EXPECT_FLOAT_EQ(area[2 * i + 1], 1.0f + 20.0f * (i + 1)) << "frame " << i;
  }
}

TEST(MixerTest, HalfStepInterpolatesMidpoints) {
  TestSample s(Ramp(100), kLoopForward, 0, 100);
  VoiceTable voices;
  Steady(voices, s.sample, 255, 0, 0, 0x80000000u);
  std::vector<float> area(2 * 7, 0.0f);
  MixVoices(voices, area.data(), 7);
  const float expected[] = {100, 150, 200, 250, 300, 350, 400};
  for (int i = 0; i < 7; ++i) EXPECT_FLOAT_EQ(area[2 * i], expected[i]) << "frame " << i;
  // Seven steps of one half make 3.5: whole part 3, and a fraction of half of 2^32.
  EXPECT_EQ(voices[0].position, 3);
  EXPECT_EQ(voices[0].fraction, 0x80000000u);
}

// One turn at a loop end: the voice's state before the frame, then the state expected after it. A
// backward of 1 means the voice moves toward lower frames.
struct LoopCase {
  const char* name;
  uint8_t kind;
  int32_t position;
  uint32_t fraction;
  uint32_t backward;
  // after one frame at step 3.0:
  int32_t nextPosition;
  uint32_t nextFraction;
  uint32_t nextBackward;
};

TEST(MixerTest, LoopsTurnAtTheirEnds) {
  // Both loops cover frames 100 to 199, so their end is 200. Forward, 198 + 3 = 201 wraps by the
  // loop length to 101. Ping-pong, 201 mirrors about 200 to 199, less one unit of 2^-32, and the
  // direction flips.
  const LoopCase cases[] = {
      {"forward past the end", kLoopForward, 198, 0, 0, 101, 0, 0},
      {"forward from the last frame", kLoopForward, 199, 0, 0, 102, 0, 0},
      {"ping-pong at the end", kLoopPingPong, 198, 0, 0, 198, 0xFFFFFFFFu, 1},  // 199 - 2^-32
      {"ping-pong at the start", kLoopPingPong, 101, 0, 1, 101, 0xFFFFFFFFu, 0},  // 98 reflects to 102 - 2^-32
      {"ping-pong inside", kLoopPingPong, 150, 0, 1, 147, 0, 1},
  };
  TestSample forward(Ramp(300), kLoopForward, 100, 100);
  TestSample pingPong(Ramp(300), kLoopPingPong, 100, 100);
  for (const LoopCase& c : cases) {
    VoiceTable voices;
    Voice& v = Steady(voices, c.kind == kLoopForward ? forward.sample : pingPong.sample, 255, 255, 3);
    v.position = c.position;
    v.fraction = c.fraction;
    v.backward = c.backward;
    float area[2] = {};
    MixVoices(voices, area, 1);
    // The frame is read before the voice steps, so the output belongs to the starting position
    // even when that step turns the loop.
    EXPECT_FLOAT_EQ(area[0], 100.0f * (c.position + 1)) << c.name;
    EXPECT_EQ(v.position, c.nextPosition) << c.name;
    EXPECT_EQ(v.fraction, c.nextFraction) << c.name;
    EXPECT_EQ(v.backward, c.nextBackward) << c.name;
  }
}

TEST(MixerTest, PingPongPlaysBackAndForth) {
  // Frames 0..4 looped ping-pong at step 1: up 0..4, a turn one unit below
  // 5 (so the top frame is heard three times: 4, the guard 4, and 3.99..),
  // down to just below 1, a turn one unit above 0, up again.
  TestSample s({0, 1000, 2000, 3000, 4000}, kLoopPingPong, 0, 5);
  VoiceTable voices;
  Steady(voices, s.sample, 255, 0, 1);
  std::vector<float> area(2 * 16, 0.0f);
  MixVoices(voices, area.data(), 16);
  const float expected[] = {0, 1000, 2000, 3000, 4000, 4000, 4000, 3000, 2000, 1000, 0, 1000, 2000, 3000, 4000, 4000};
  // After the first turn the positions lie one 2^-32 unit off whole frames, so interpolation gives
  // values a hair away from the stored ones; hence a tolerance and not equality.
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(area[2 * i], expected[i], 0.01f) << "frame " << i;
  EXPECT_EQ(voices[0].sample, &s.sample);
}

TEST(MixerTest, BackwardCountNeverReadsBeforeFrameZero) {
  // Counted in 2^-24 frame, these 883 frames down toward a ping-pong loop
  // start at frame 0 come out one more than the exact 882: the last would
  // be read 5.2e-5 frame before frame 0. A silent sample with a loud frame
  // just before its block shows any such read.
  std::vector<int16_t> block(1 + 128 + kSampleSlackFrames, 0);
  // This is frame -1 as the sample sees it, since its data starts one element later. Blending it
  // in by 5.2e-5 would give about 1.7, which the exact comparison with zero below catches.
  block[0] = 32767;
  Sample s{};
  s.data = block.data() + 1;
  s.length = 128;
  s.loopStart = 0;
  s.loopLength = 100;
  s.loopKind = kLoopPingPong;
  s.bits = 16;
  // Calls through a function pointer have no default arguments, so mask and interpolation kind are
  // spelled out in the call.
  for (auto mix : {MixVoices, MixVoicesPlain}) {
    VoiceTable voices;
    Voice& v = Steady(voices, s, 255, 255, 0, 0x17c3deffu);
    // The start, about 81.878, divided by the step of about 0.09283 is just under 882, so 882
    // frames can be read before the voice has to turn.
    v.position = 81;
    v.fraction = 0xe0d2dd7cu;
    v.backward = 1;
    std::vector<float> area(2 * 884, 0.0f);
    mix(voices, area.data(), 884, ~uint64_t{0}, Interpolation::Linear);
    for (int i = 0; i < 884; ++i) ASSERT_EQ(area[2 * i], 0.0f) << "frame " << i;
    EXPECT_EQ(v.backward, 0u);  // turned at the loop start
    EXPECT_EQ(v.sample, &s);
  }
}

TEST(MixerTest, SampleWithoutLoopStopsAtItsEnd) {
  TestSample s(Ramp(10));
  VoiceTable voices;
  Steady(voices, s.sample, 255, 255, 1);
  std::vector<float> area(2 * 16, 0.0f);
  MixVoices(voices, area.data(), 16);
  for (int i = 0; i < 10; ++i) EXPECT_FLOAT_EQ(area[2 * i], 100.0f * (i + 1)) << "frame " << i;
  for (int i = 10; i < 16; ++i) EXPECT_EQ(area[2 * i], 0.0f) << "frame " << i;
  // Reaching frame 10 ends the voice: it lets go of its sample and its position is cleared, and
  // the rest of the area stays as it was.
  EXPECT_EQ(voices[0].sample, nullptr);
  EXPECT_EQ(voices[0].position, 0);
  EXPECT_EQ(voices[0].fraction, 0u);
}

TEST(MixerTest, EndOfSampleInterpolatesTowardTheZeroAfterIt) {
  TestSample s({1000, 1000, 1000, 1000});
  VoiceTable voices;
  Steady(voices, s.sample, 255, 0, 0, 0x80000000u);
  // From the last frame at half steps the voice reads at 3.0 and 3.5, then reaches the length, 4,
  // and stops.
  voices[0].position = 3;
  std::vector<float> area(2 * 4, 0.0f);
  MixVoices(voices, area.data(), 4);
  EXPECT_FLOAT_EQ(area[0], 1000.0f);
  EXPECT_FLOAT_EQ(area[2], 500.0f);  // halfway to the slack's zero
  EXPECT_EQ(area[4], 0.0f);
  EXPECT_EQ(voices[0].sample, nullptr);
}

TEST(MixerTest, EmptySampleStopsWithoutReading) {
  VoiceTable voices;
  Steady(voices, emptySample, 255, 255, 1);
  voices[0].currentLeft = 0;  // with a ramp pending, as after a trigger
  std::vector<float> area(2 * 4, 0.0f);
  MixVoices(voices, area.data(), 4);
  EXPECT_EQ(voices[0].sample, nullptr);
  for (float value : area) EXPECT_EQ(value, 0.0f);
}

// The left output of a voice on a constant sample, frame by frame.
std::vector<float> MixLeft(VoiceTable& voices, const std::vector<uint32_t>& calls, uint64_t mask = ~uint64_t{0}) {
  // Each call gets its own cleared area, because the mixer adds to what is there. The voices carry
  // on from call to call, so the joined result is one continuous stretch of sound.
  std::vector<float> left;
  for (uint32_t frames : calls) {
    std::vector<float> area(2 * frames, 0.0f);
    MixVoices(voices, area.data(), frames, mask);
    for (uint32_t i = 0; i < frames; ++i) left.push_back(area[2 * i]);
  }
  return left;
}

TEST(MixerTest, VolumeChangeFadesOverExactly128FramesAcrossCalls) {
  TestSample s(std::vector<int16_t>(512, 1020), kLoopForward, 0, 512);
  VoiceTable voices;
  Voice& v = Steady(voices, s.sample, 100, 100, 1);
  v.leftVolume = v.rightVolume = 0;
  const std::vector<float> left = MixLeft(voices, {100, 100});
  // 1020 * 100/255 = 400 at first, then down by 1020 * 100/32640 a frame.
  // The second call goes on from the volume the first one reached, rounded
  // to a whole unit: 100 - 100 * 100/128 = 21.875 becomes 22.
  for (int i = 0; i < 128; ++i) {
    // The second call starts at 22 * 1020 / 255 = 88 where the unrounded line would be at 87.5,
    // and keeps the same slope.
    const float expected = i < 100 ? 400.0f - 3.125f * i : 88.0f - 3.125f * (i - 100);
    EXPECT_NEAR(left[i], expected, 0.01f) << "frame " << i;
  }
  // Stepping alone would arrive at 88 - 28 * 3.125 = 0.5, so exact zeros show that the end of a
  // ramp puts the volume on its target.
  for (int i = 128; i < 200; ++i) EXPECT_EQ(left[i], 0.0f) << "frame " << i;
  EXPECT_EQ(v.rampFramesLeft, 0);
  EXPECT_EQ(v.currentLeft, 0);
  EXPECT_EQ(v.leftRampStep, 0.0f);
}

// A fade over a loop of 8 frames at step 2.27 crosses the loop's end every
// three or four frames. None and linear round the ramp's gain to a whole
// volume unit at each crossing, as they always have: the fade lags and
// then snaps to silence at its end (from a tenth of the level here). Cubic and sinc keep the exact gain, so
// the fade falls by the same amount every frame to the end.
TEST(MixerTest, RampsOverAShortLoopSnapOnlyWhereTheyAlwaysHave) {
  TestSample s(std::vector<int16_t>(8, 1020), kLoopForward, 0, 8);
  const struct {
    Interpolation kind;
    bool smooth;
  } cases[] = {{Interpolation::None, false},
               {Interpolation::Linear, false},
               {Interpolation::Cubic, true},
               {Interpolation::Sinc, true}};
  for (const auto& c : cases) {
    VoiceTable voices;
    Voice& v = Steady(voices, s.sample, 64, 64, 2, 0x451EB852u);  // 2.27, a level of 256
    v.wrapped = 1;  // long in its loop
    v.leftVolume = v.rightVolume = 0;
    std::vector<float> left(2 * 200, 0.0f);
    MixVoices(voices, left.data(), 100, ~uint64_t{0}, c.kind);
    MixVoices(voices, left.data() + 200, 100, ~uint64_t{0}, c.kind);
    float largestDrop = 0.0f;
    for (int i = 1; i <= 128; ++i) largestDrop = std::max(largestDrop, left[2 * (i - 1)] - left[2 * i]);
    const float evenDrop = 256.0f / 128;
    if (c.smooth) {
      EXPECT_NEAR(largestDrop, evenDrop, 0.01f) << "kind " << static_cast<int>(c.kind);
      for (int i = 0; i < 128; ++i) EXPECT_NEAR(left[2 * i], 256.0f * (128 - i) / 128, 0.01f) << "frame " << i;
    } else {
      EXPECT_GT(largestDrop, 4 * evenDrop) << "kind " << static_cast<int>(c.kind);
    }
    EXPECT_EQ(left[2 * 128], 0.0f);
  }
}

TEST(MixerTest, RampStateCarriesAcrossCalls) {
  TestSample s(std::vector<int16_t>(512, 1020), kLoopForward, 0, 512);
  VoiceTable voices;
  Voice& v = Steady(voices, s.sample, 0, 0, 1);
  v.leftVolume = 255;
  v.rightVolume = 51;
  float area[2 * 100] = {};
  MixVoices(voices, area, 100);
  EXPECT_EQ(v.rampFramesLeft, 28);
  EXPECT_EQ(v.lastLeftTarget, 255);
  EXPECT_EQ(v.lastRightTarget, 51);
  // The factor is 1 / (128 * 255): the distance to the target spread over 128 frames and scaled to
  // a gain.
  EXPECT_EQ(v.leftRampStep, 255 * 3.0637257e-5f);
  EXPECT_EQ(v.rightRampStep, 51 * 3.0637257e-5f);
  EXPECT_EQ(v.currentLeft, 199);  // 255 * 100 / 128 = 199.2
  EXPECT_EQ(v.currentRight, 40);  // 51 * 100 / 128 = 39.8

  // A new target mid-ramp starts a fresh 128 frames from where it got to.
  v.leftVolume = 0;
  // Both sides share one frame counter, so the new left target restarts the right side too: it now
  // covers the 11 units from 40 to 51 in a fresh 128 frames.
  MixVoices(voices, area, 10);
  EXPECT_EQ(v.rampFramesLeft, 118);
  EXPECT_EQ(v.leftRampStep, -199 * 3.0637257e-5f);
  EXPECT_EQ(v.rightRampStep, 11 * 3.0637257e-5f);
}

TEST(MixerTest, RampCutsTheSegmentAndTheMixGoesOnWithoutIt) {
  // 300 frames in one call: a 128-frame ramp up, then steady volume.
  TestSample s(std::vector<int16_t>(512, 1020), kLoopForward, 0, 512);
  VoiceTable voices;
  Voice& v = Steady(voices, s.sample, 0, 0, 1);
  v.leftVolume = v.rightVolume = 255;
  const std::vector<float> left = MixLeft(voices, {300});
  EXPECT_EQ(left[0], 0.0f);
  // The ramp's first frame has gain 0, so its last has 127/128; the full volume is first heard at
  // frame 128.
  EXPECT_NEAR(left[127], 1020.0f * 127 / 128, 0.05f);
  for (int i = 128; i < 300; ++i) EXPECT_FLOAT_EQ(left[i], 1020.0f) << "frame " << i;
  EXPECT_EQ(v.position, 300);
}

TEST(MixerTest, HandOverFadesTheOldNoteWhileTheNewOneRisesInstead) {
  TestSample s(std::vector<int16_t>(256, 1020), kLoopForward, 0, 256);
  VoiceTable voices;
  ResetVoices(voices);
  // Voice 3 sounded at 255 and was handed over; voice 35 starts from 0.
  Voice& old = voices[3];
  old.sample = &s.sample;
  old.currentLeft = old.lastLeftTarget = 255;
  Voice& fresh = voices[35];
  fresh.sample = &s.sample;
  fresh.leftVolume = 255;
  // Mixing also advances voices the mask leaves out, so a second pass over the same table would
  // find the ramps already over. The copy lets both passes start from the same state.
  VoiceTable copy = voices;
  const std::vector<float> fading = MixLeft(voices, {200}, uint64_t{1} << 3);
  const std::vector<float> rising = MixLeft(copy, {200}, uint64_t{1} << 35);
  EXPECT_FLOAT_EQ(fading[0], 1020.0f);
  EXPECT_EQ(rising[0], 0.0f);
  for (int i = 1; i < 128; ++i) {
    EXPECT_LT(fading[i], fading[i - 1]);
    EXPECT_GT(rising[i], rising[i - 1]);
    // The two ramps are equally long and opposite, so their gains add up to 1 throughout and the
    // level holds across the hand-over.
    EXPECT_NEAR(fading[i] + rising[i], 1020.0f, 0.05f) << "frame " << i;
  }
  for (int i = 128; i < 200; ++i) {
    EXPECT_EQ(fading[i], 0.0f);
    EXPECT_FLOAT_EQ(rising[i], 1020.0f);
  }
}

TEST(MixerTest, MutedVoicesAdvanceAsIfHeard) {
  TestSample forward(Ramp(300), kLoopForward, 100, 100);
  TestSample pingPong(Ramp(300), kLoopPingPong, 10, 37);
  TestSample once(Ramp(3000));
  VoiceTable heard;
  ResetVoices(heard);
  const Sample* samples[] = {&forward.sample, &pingPong.sample, &once.sample};
  for (int i = 0; i < 6; ++i) {
    Voice& v = heard[i * 7];
    v.sample = samples[i % 3];
    v.step = static_cast<uint32_t>(i / 3);
    v.stepFraction = 0x9E3779B9u * static_cast<uint32_t>(i + 1);
    v.leftVolume = 30 * i;
    v.rightVolume = 200 - 20 * i;
  }
  VoiceTable muted = heard;
  std::vector<float> heardArea(2 * 884, 0.0f);
  std::vector<float> mutedArea(2 * 884, 0.0f);
  const uint32_t calls[] = {884, 3, 1, 500, 77, 884, 200};
  for (int round = 0; round < 20; ++round) {
    for (uint32_t frames : calls) {
      MixVoices(heard, heardArea.data(), frames);
      MixVoices(muted, mutedArea.data(), frames, 0);
    }
    heard[7].leftVolume = muted[7].leftVolume = (round * 37) % 129;
  }
  for (int i = 0; i < kVoiceCount; ++i) {
    EXPECT_EQ(0, std::memcmp(&heard[i], &muted[i], kVoiceStateBytes)) << "voice " << i;
  }
  for (float value : mutedArea) ASSERT_EQ(value, 0.0f);
}

}  // namespace
}  // namespace xmloop::engine
