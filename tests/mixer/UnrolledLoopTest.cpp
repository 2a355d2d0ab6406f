// Short forward loops are read from their unrolled copies wherever a voice
// crosses their ends steadily: a song of such loops, played with every
// effect that moves or reshapes a voice, renders the same frames with the
// copies and without them, in every interpolation kind and on every path.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "mixer/Mixer.h"
#include "module/Module.h"
#include "tests/support/OfflineRenderer.h"
#include "tools/xmwriter/XmWriter.h"

namespace xmloop::engine {
namespace {

struct LoopShape {
  uint32_t length, loopStart, loopLength;
  uint8_t bits;
};

// Chip-style loops: from frame 0 (where a wrap a hair short starts again
// at frame 0), after an attack, of one and two frames (crossed several
// times a frame at high notes), and one frame short of the longest one
// unrolled.
constexpr LoopShape kShapes[] = {
    {100, 0, 100, 16}, {300, 263, 37, 16}, {50, 49, 1, 16}, {20, 10, 2, 8}, {2047, 0, 2047, 16}, {640, 128, 64, 8},
};

xmwriter::SongDesc ShortLoopSong() {
  xmwriter::SongDesc song;
  song.channels = 6;
  song.speed = 3;
  std::mt19937 random(11);
  for (const LoopShape& shape : kShapes) {
    xmwriter::InstrumentDesc instrument;
    xmwriter::SampleDesc sample;
    sample.bits = shape.bits;
    sample.data.resize(shape.length);
    for (int16_t& frame : sample.data) {
      frame = shape.bits == 8 ? static_cast<int16_t>(static_cast<int8_t>(random())) : static_cast<int16_t>(random());
    }
    sample.loop = xmwriter::Loop::Forward;
    sample.loopStart = shape.loopStart;
    sample.loopLength = shape.loopLength;
    instrument.samples.push_back(sample);
    // A volume envelope on every other instrument: a ramp on every tick.
    if (song.instruments.size() % 2 == 1) {
      instrument.volumeEnvelope.points = {{0, 64}, {4, 20}, {9, 50}, {16, 8}};
      instrument.volumeEnvelope.flags = 1;
    }
    song.instruments.push_back(instrument);
  }
  xmwriter::PatternDesc pattern;
  pattern.rows = 48;
  std::mt19937 cells(5);
  // Effects that move the voice or change its step or volume on every tick:
  // portamento up and down, tone portamento, vibrato, arpeggio, volume slide,
  // sample offset (into the loop, and past its end), note cut, retrigger.
  const uint8_t effects[][2] = {{0x1, 0x20}, {0x2, 0x18}, {0x3, 0x40}, {0x4, 0x8C}, {0x0, 0x47}, {0xA, 0x0F},
                                {0x9, 0x01}, {0x9, 0x30}, {0xE, 0xC2}, {0xE, 0x92}, {0x0, 0x00}, {0xA, 0xF0}};
  for (int row = 0; row < pattern.rows; ++row) {
    for (int channel = 0; channel < song.channels; ++channel) {
      xmwriter::Cell& cell = pattern.At(row, channel, song.channels);
      if (cells() % 3 == 0) continue;
      // Low notes to the highest (steps of a few hundredths of a frame to
      // above the loops of one and two frames).
      cell.note = static_cast<uint8_t>(1 + cells() % 96);
      cell.instrument = static_cast<uint8_t>(1 + (channel + row / 8) % song.instruments.size());
      const auto& effect = effects[cells() % (sizeof effects / sizeof effects[0])];
      cell.effect = effect[0];
      cell.param = effect[1];
      if (cells() % 4 == 0) cell.volume = static_cast<uint8_t>(0x10 + cells() % 0x41);
    }
  }
  song.patterns.push_back(pattern);
  return song;
}

class UnrolledLoops : public ::testing::Test {
 protected:
  void SetUp() override { startPath_ = ActiveMixerPath(); }
  void TearDown() override { UseMixerPath(startPath_); }

 private:
  MixerPath startPath_ = MixerPath::Plain;
};

TEST_F(UnrolledLoops, ASongRendersTheSameWithAndWithoutTheCopies) {
  const std::vector<uint8_t> bytes = xmwriter::WriteXm(ShortLoopSong());
  int pathsTried = 0;
  for (int p = 0; p < kMixerPathCount; ++p) {
    const MixerPath path = static_cast<MixerPath>(p);
    if (!MixerPathAvailable(path)) continue;
    ++pathsTried;
    for (int k = 0; k < kInterpolationCount; ++k) {
      const Interpolation kind = static_cast<Interpolation>(k);
      OfflineRenderer unrolled;
      OfflineRenderer plain;
      LoadError error{};
      ASSERT_TRUE(unrolled.LoadMemory(bytes.data(), static_cast<int32_t>(bytes.size()), &error)) << error.reason;
      ASSERT_TRUE(plain.LoadMemory(bytes.data(), static_cast<int32_t>(bytes.size()), &error)) << error.reason;
      Module& withCopies = *unrolled.engine().module;
      Module& without = *plain.engine().module;
      for (int i = 0; i < without.instrumentCount; ++i) {
        Sample& copied = *withCopies.instruments[i].samples[0];
        ASSERT_NE(copied.unrolledLoop, nullptr) << "instrument " << i + 1;
        EXPECT_EQ(copied.unrolledLength % copied.loopLength, 0u);
        EXPECT_GE(copied.unrolledLength, kUnrolledLoopFrames);
        FreeUnrolledLoop(*without.instruments[i].samples[0]);
      }
      unrolled.engine().interpolation = kind;
      plain.engine().interpolation = kind;
      ASSERT_TRUE(UseMixerPath(path));
      for (int block = 0; plain.engine().passesCompleted == 0; ++block) {
        const int16_t* expected = plain.RenderNext();
        const int16_t* got = unrolled.RenderNext();
        ASSERT_EQ(0, std::memcmp(expected, got, kBlockFrames * 4))
            << MixerPathName(path) << ", interpolation kind " << k << ": block " << block << " differs";
        for (int v = 0; v < kVoiceCount; ++v) {
          ASSERT_EQ(plain.engine().voices[v].position, unrolled.engine().voices[v].position)
              << MixerPathName(path) << ", interpolation kind " << k << ": block " << block << ", voice " << v;
          ASSERT_EQ(plain.engine().voices[v].fraction, unrolled.engine().voices[v].fraction);
        }
      }
    }
  }
  EXPECT_GE(pathsTried, 1);
}

TEST(UnrolledLoopCopy, OnlyShortForwardLoopsGetOneAndItRepeatsTheLoop) {
  xmwriter::SongDesc song;
  song.channels = 1;
  song.patterns.resize(1);
  song.patterns[0].rows = 1;
  song.patterns[0].At(0, 0, 1);
  struct Case {
    xmwriter::Loop loop;
    uint32_t length, loopStart, loopLength;
    uint32_t unrolled;  // 0: no copy
  };
  const Case cases[] = {
      {xmwriter::Loop::Forward, 100, 0, 100, 4100},   {xmwriter::Loop::Forward, 300, 263, 37, 4107},
      {xmwriter::Loop::Forward, 50, 49, 1, 4096},     {xmwriter::Loop::Forward, 2047, 0, 2047, 6141},
      {xmwriter::Loop::Forward, 2048, 0, 2048, 0},    {xmwriter::Loop::PingPong, 100, 0, 100, 0},
      {xmwriter::Loop::None, 100, 0, 0, 0},
  };
  for (const Case& c : cases) {
    xmwriter::InstrumentDesc instrument;
    xmwriter::SampleDesc sample;
    for (uint32_t i = 0; i < c.length; ++i) sample.data.push_back(static_cast<int16_t>(i * 7 - 3000));
    sample.loop = c.loop;
    sample.loopStart = c.loopStart;
    sample.loopLength = c.loopLength;
    instrument.samples.push_back(sample);
    song.instruments.push_back(instrument);
  }
  OfflineRenderer renderer;
  const std::vector<uint8_t> bytes = xmwriter::WriteXm(song);
  LoadError error{};
  ASSERT_TRUE(renderer.LoadMemory(bytes.data(), static_cast<int32_t>(bytes.size()), &error)) << error.reason;
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const Sample& s = *renderer.engine().module->instruments[i].samples[0];
    ASSERT_EQ(s.unrolledLength, cases[i].unrolled) << "case " << i;
    ASSERT_EQ(s.unrolledLoop == nullptr, cases[i].unrolled == 0) << "case " << i;
    // The song's own loop is as the file gives it.
    EXPECT_EQ(s.loopLength, cases[i].loop == xmwriter::Loop::None ? cases[i].length : cases[i].loopLength) << "case " << i;
    if (s.unrolledLoop == nullptr) continue;
    for (int64_t u = -kUnrolledLead; u < static_cast<int64_t>(s.unrolledLength) + kUnrolledTail; ++u) {
      const int64_t inLoop = ((u % s.loopLength) + s.loopLength) % s.loopLength;
      ASSERT_EQ(s.unrolledLoop[kUnrolledLead + u], s.data[s.loopStart + inLoop]) << "case " << i << ", frame " << u;
    }
  }
}

}  // namespace
}  // namespace xmloop::engine
