// The interpolation kinds: what each reads between frames, and that the
// frames continuing a loop make the wide ones play smoothly across it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "mixer/Mixer.h"
#include "mixer/SincTable.h"
#include "mixer/Voice.h"
#include "module/Module.h"
#include "tests/mixer/TestSample.h"
#include "tests/support/Corpus.h"
#include "xmloop/xmloop.h"

namespace xmloop::engine {
namespace {

using test::TestSample;

constexpr double kPi = 3.141592653589793;

Voice& Steady(VoiceTable& voices, const Sample& s, uint32_t step, uint32_t stepFraction, uint32_t fraction = 0) {
  ResetVoices(voices);
  Voice& v = voices[0];
  v.sample = &s;
  v.step = step;
  v.stepFraction = stepFraction;
  v.fraction = fraction;
  v.leftVolume = v.currentLeft = v.lastLeftTarget = 255;
  return v;
}

// i^2 * 10 for i = 0..19: a parabola, which Catmull-Rom follows exactly.
std::vector<int16_t> Parabola() {
  std::vector<int16_t> data;
  for (int i = 0; i < 20; ++i) data.push_back(static_cast<int16_t>(i * i * 10));
  return data;
}

TEST(InterpolationTest, EachKindReadsWhatItShould) {
  const struct {
    const char* name;
    Interpolation kind;
    uint32_t step, stepFraction, fraction;  // from frame 4
    std::vector<float> expected;            // the first frames mixed
  } cases[] = {
      // At step 1.0 every kind gives back the stored frames; none does so at
      // any fraction, and holds a frame while the position stays on it.
      {"none, step 1", Interpolation::None, 1, 0, 0, {160, 250, 360, 490}},
      {"none, step 1, half way", Interpolation::None, 1, 0, 0x80000000u, {160, 250, 360, 490}},
      {"none, step 0.5", Interpolation::None, 0, 0x80000000u, 0, {160, 160, 250, 250}},
      {"linear, step 1", Interpolation::Linear, 1, 0, 0, {160, 250, 360, 490}},
      {"cubic, step 1", Interpolation::Cubic, 1, 0, 0, {160, 250, 360, 490}},
      {"sinc, step 1", Interpolation::Sinc, 1, 0, 0, {160, 250, 360, 490}},
      // Half way between frames: linear takes the chord, cubic the parabola.
      {"linear, step 0.5", Interpolation::Linear, 0, 0x80000000u, 0, {160, 205, 250, 305}},
      {"cubic, step 0.5", Interpolation::Cubic, 0, 0x80000000u, 0, {160, 202.5f, 250, 302.5f}},
  };
  TestSample s(Parabola());
  for (const auto& c : cases) {
    VoiceTable voices;
    Voice& v = Steady(voices, s.sample, c.step, c.stepFraction, c.fraction);
    v.position = 4;
    std::vector<float> area(2 * c.expected.size(), 0.0f);
    MixVoices(voices, area.data(), static_cast<uint32_t>(c.expected.size()), ~uint64_t{0}, c.kind);
    for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_FLOAT_EQ(area[2 * i], c.expected[i]) << c.name << " frame " << i;
  }
}

TEST(InterpolationTest, SincHalfWayIsSymmetricAndKeepsALevel) {
  TestSample constant(std::vector<int16_t>(40, 1000));
  TestSample parabola(Parabola());
  VoiceTable voices;
  float area[2] = {};
  Voice& v = Steady(voices, constant.sample, 1, 0, 0x80000000u);
  v.position = 10;
  MixVoices(voices, area, 1, ~uint64_t{0}, Interpolation::Sinc);
  EXPECT_NEAR(area[0], 1000.0f, 0.01f);
  // Between frames 8 and 9 of the parabola: 722.5 exactly; the sinc overshoots
  // it a little (the curve has no band limit), far less than the chord's 725.
  area[0] = 0.0f;
  Voice& w = Steady(voices, parabola.sample, 1, 0, 0x80000000u);
  w.position = 8;
  MixVoices(voices, area, 1, ~uint64_t{0}, Interpolation::Sinc);
  EXPECT_NEAR(area[0], 722.5f, 1.5f);
}

// Each kernel has its own count of phases, and a fraction must find the
// same place in every one: at 0, 1/4, 1/2 and 3/4 of a frame, and a hair
// below the next frame, the tabulated phases 0, 128, 256, 384 and 512 (the
// next frame's 0) of the kernel of the step. A phase index made at another
// kernel's count reads far off.
TEST(InterpolationTest, EachSincKernelReadsItsPhaseAtTheFraction) {
  std::vector<int16_t> noise;
  uint32_t seed = 7;
  for (int i = 0; i < 40; ++i) {
    seed = seed * 1103515245u + 12345u;
    noise.push_back(static_cast<int16_t>(static_cast<int32_t>(seed >> 16) % 20000 - 10000));
  }
  TestSample sample(noise);
  constexpr int32_t kAt = 15;
  for (int k = 0; k < kSincKernels; ++k) {
    const uint64_t step = kSincKernelSteps[k];
    for (const auto& [fraction, coarse] : {std::pair<uint32_t, int>{0, 0}, {0x40000000u, 128}, {0x80000000u, 256},
                                           {0xC0000000u, 384}, {0xFFFFFFFFu, 512}}) {
      double expected = 0;
      for (int tap = 0; tap < kSincTaps; ++tap) {
        expected += noise[kAt - kSincTapsBefore + tap] * static_cast<double>(kSincTable[k][coarse][tap]);
      }
      VoiceTable voices;
      Voice& v = Steady(voices, sample.sample, static_cast<uint32_t>(step >> 32), static_cast<uint32_t>(step), fraction);
      v.position = kAt;
      float area[2] = {};
      MixVoices(voices, area, 1, ~uint64_t{0}, Interpolation::Sinc);
      EXPECT_NEAR(area[0], expected, 0.02) << "kernel " << k << " fraction " << fraction;
    }
  }
}

// A smooth wave, looped so that playing the loop goes on with the same wave:
// forward a sine whose period is the loop, ping-pong a half cosine (even
// about either end of the loop). Before a loop that starts later the sample
// holds silence, an attack the voice has left behind; before a loop from
// frame 0 there is only what the loader puts there. Read one frame per call
// at steps below and above 1, every kind must stay near the wave
// everywhere, across the loop's ends too, and the wide kinds nearer than
// linear.
TEST(InterpolationTest, LoopsPlaySmoothlyAcrossTheirEnds) {
  for (const uint32_t loopStart : {8u, 0u}) {
    constexpr uint32_t kLength = 64;
    constexpr double kAmplitude = 10000.0;
    const struct {
      const char* name;
      uint8_t loop;
      double (*wave)(double u);  // u: frames from the loop's start
    } loops[] = {
        {"forward", kLoopForward, [](double u) { return kAmplitude * std::sin(2 * kPi * u / kLength); }},
        {"ping-pong", kLoopPingPong, [](double u) { return kAmplitude * std::cos(kPi * (u + 0.5) / kLength); }},
    };
    const struct {
      Interpolation kind;
      double tolerance;  // of the wave's amplitude
    } kinds[] = {{Interpolation::Linear, 0.002}, {Interpolation::Cubic, 0.0002}, {Interpolation::Sinc, 0.0002}};
    const uint64_t steps[] = {(uint64_t{1} << 32) * 37 / 100, (uint64_t{1} << 32) * 173 / 100};
    for (const auto& loop : loops) {
      std::vector<int16_t> data(loopStart + kLength);
      for (uint32_t i = 0; i < data.size(); ++i) {
        data[i] = i < loopStart ? 0 : static_cast<int16_t>(std::lround(loop.wave(static_cast<double>(i) - loopStart)));
      }
      TestSample s(data, loop.loop, loopStart, kLength);
      for (const auto& k : kinds) {
        for (const uint64_t step : steps) {
          VoiceTable voices;
          Voice& v = Steady(voices, s.sample, static_cast<uint32_t>(step >> 32), static_cast<uint32_t>(step));
          v.position = loopStart + kLength - 3;
          double worst = 0.0;
          for (int frame = 0; frame < 400; ++frame) {
            const double at = v.position + v.fraction / 4294967296.0 - loopStart;
            float area[2] = {};
            MixVoices(voices, area, 1, ~uint64_t{0}, k.kind);
            worst = std::max(worst, std::fabs(area[0] / (255 * 0.003921569) - loop.wave(at)));
          }
          EXPECT_LT(worst, k.tolerance * kAmplitude) << loop.name << " from frame " << loopStart << " kind "
                                                      << static_cast<int>(k.kind) << " step " << step / 4294967296.0;
        }
      }
    }
  }
}

// A note that plays from its attack into its loop, against the same note
// from a copy of the sample with the loop written out: the wide kinds must
// read the attack's frames before the loop's start on the first entry, and
// the loop's end once it has wrapped, so that the two agree throughout (a
// forward loop), or up to the first turn (ping-pong, whose turn lies half a
// frame from where a written-out copy would put it). Every kind, every path
// moves the voices alike, so the frames agree exactly.
TEST(InterpolationTest, FirstEntryIntoALoopReadsTheAttack) {
  constexpr uint32_t kLoopLength = 24;
  constexpr int kFrames = 600;
  for (const uint32_t attack : {40u, 0u}) {
    std::vector<int16_t> data;
    for (uint32_t i = 0; i < attack; ++i) data.push_back(static_cast<int16_t>(((i * 7919) % 2000) * 10 - 10000));
    for (uint32_t i = 0; i < kLoopLength; ++i) {
      data.push_back(static_cast<int16_t>(std::lround(8000 * std::sin(2 * kPi * i / kLoopLength) + 300 * (i % 3))));
    }
    for (const uint8_t loop : {kLoopForward, kLoopPingPong}) {
      std::vector<int16_t> unrolled(data.begin(), data.begin() + attack);
      for (int lap = 0; unrolled.size() < 4000; ++lap) {
        for (uint32_t i = 0; i < kLoopLength; ++i) {
          const bool back = loop == kLoopPingPong && lap % 2 == 1;
          unrolled.push_back(data[attack + (back ? kLoopLength - 1 - i : i)]);
        }
      }
      TestSample looped(data, loop, attack, kLoopLength);
      TestSample plain(unrolled);
      for (const Interpolation kind :
           {Interpolation::None, Interpolation::Linear, Interpolation::Cubic, Interpolation::Sinc}) {
        for (const uint64_t step : {(uint64_t{1} << 32) * 37 / 100, (uint64_t{1} << 32) * 227 / 100}) {
          const auto render = [&](const Sample& sample) {
            VoiceTable voices;
            Steady(voices, sample, static_cast<uint32_t>(step >> 32), static_cast<uint32_t>(step));
            std::vector<float> area(2 * kFrames, 0.0f);
            MixVoices(voices, area.data(), kFrames, ~uint64_t{0}, kind);
            return area;
          };
          const std::vector<float> got = render(looped.sample);
          const std::vector<float> expected = render(plain.sample);
          // Frames up to the first turn of a ping-pong loop: the positions
          // below its end.
          const int compared = loop == kLoopForward
                                   ? kFrames
                                   : static_cast<int>(((uint64_t{attack} + kLoopLength) << 32) / step) - 1;
          int differing = 0;
          for (int i = 0; i < compared; ++i) differing += got[2 * i] != expected[2 * i] ? 1 : 0;
          EXPECT_EQ(differing, 0) << (loop == kLoopForward ? "forward" : "ping-pong") << " loop after " << attack
                                  << " frames, kind " << static_cast<int>(kind) << ", step "
                                  << step / 4294967296.0;
        }
      }
    }
  }
}

// A real song through the public interface: the sinc is heard, not the
// chord, from the block after the setting; and back at linear the frames
// are linear's again.
TEST(InterpolationTest, SincSoundsOtherThanLinearOnARealSong) {
  XMLOOP_REQUIRE_CORPUS();
  const std::vector<std::string> songs = test::CorpusSongs();
  ASSERT_FALSE(songs.empty());
  const std::vector<uint8_t> bytes = test::ReadFileBytes(songs.front());
  const auto render = [&](int first, int second) {  // 4 s: 2 in one kind, 2 in the other
    xmloop_song* song = xmloop_open_memory(bytes.data(), bytes.size(), nullptr, nullptr, 0);
    EXPECT_NE(song, nullptr);
    std::vector<int16_t> frames(2 * 4 * 44100);
    if (song == nullptr) return frames;
    EXPECT_EQ(xmloop_set_param(song, XMLOOP_PARAM_INTERPOLATION, first), 1);
    EXPECT_EQ(xmloop_render(song, frames.data(), 2 * 44100), size_t{2 * 44100});
    EXPECT_EQ(xmloop_set_param(song, XMLOOP_PARAM_INTERPOLATION, second), 1);
    EXPECT_EQ(xmloop_render(song, frames.data() + 2 * 2 * 44100, 2 * 44100), size_t{2 * 44100});
    xmloop_close(song);
    return frames;
  };
  const std::vector<int16_t> linear = render(XMLOOP_INTERPOLATION_LINEAR, XMLOOP_INTERPOLATION_LINEAR);
  const std::vector<int16_t> sincThenLinear = render(XMLOOP_INTERPOLATION_SINC, XMLOOP_INTERPOLATION_LINEAR);
  size_t differing = 0;
  const size_t half = linear.size() / 2;
  for (size_t i = 0; i < half; ++i) differing += linear[i] != sincThenLinear[i] ? 1 : 0;
  EXPECT_GT(differing, half / 10) << songs.front();
  // The voices move the same in every kind, so once linear again the frames
  // are linear's, from the block after the one being played out on.
  const size_t settled = half + 2 * 884 * 2;
  EXPECT_TRUE(std::equal(linear.begin() + settled, linear.end(), sincThenLinear.begin() + settled)) << songs.front();
}

}  // namespace
}  // namespace xmloop::engine
