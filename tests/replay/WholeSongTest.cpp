// Whole songs through the offline renderer, where the sound itself shows a
// fault: the pitch a note is heard at, the silence after a key-off, the tick
// a delayed note starts on.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "mixer/Mixer.h"
#include "tests/support/OfflineRenderer.h"
#include "tests/replay/SongFixture.h"

namespace xmloop::engine::test {
namespace {

using xmwriter::Cell;
using xmwriter::SongDesc;

constexpr uint8_t C4 = 49;
constexpr int kSineFrames = 64;  // frames per cycle of BasicSong's sample

// The first `frames` stereo frames of the song, left and right interleaved.
std::vector<int16_t> Render(const SongDesc& song, int frames) {
  const std::vector<uint8_t> bytes = xmwriter::WriteXm(song);
  OfflineRenderer renderer;
  LoadError error{};
  EXPECT_TRUE(renderer.LoadMemory(bytes.data(), static_cast<int32_t>(bytes.size()), &error)) << error.reason;
  std::vector<int16_t> out;
  while (static_cast<int>(out.size()) < 2 * frames) {
    const int16_t* block = renderer.RenderNext();
    if (block == nullptr) break;
    out.insert(out.end(), block, block + 2 * kBlockFrames);
  }
  out.resize(static_cast<size_t>(2 * frames));
  return out;
}

// The frequency of a steady tone in one side, from its rising zero
// crossings between two frames (interpolated between the frames).
double ToneFrequency(const std::vector<int16_t>& stereo, int side, int from, int to) {
  double first = -1, last = -1;
  int crossings = 0;
  for (int i = from; i + 1 < to; ++i) {
    const double a = stereo[static_cast<size_t>(2 * i + side)];
    const double b = stereo[static_cast<size_t>(2 * i + 2 + side)];
    if (a < 0 && b >= 0) {
      const double at = i + (-a) / (b - a);
      if (first < 0) first = at;
      last = at;
      ++crossings;
    }
  }
  if (crossings < 2) return 0;
  return (crossings - 1) * 44100.0 / (last - first);
}

// Index of the first frame from which every later frame is silent.
int SilentFrom(const std::vector<int16_t>& stereo) {
  int frames = static_cast<int>(stereo.size() / 2);
  while (frames > 0 && stereo[static_cast<size_t>(2 * frames - 2)] == 0 && stereo[static_cast<size_t>(2 * frames - 1)] == 0)
    --frames;
  return frames;
}

int FirstSound(const std::vector<int16_t>& stereo) {
  for (size_t i = 0; i < stereo.size(); ++i)
    if (stereo[i] != 0) return static_cast<int>(i / 2);
  return -1;
}

TEST(WholeSongTest, ANoteIsHeardAtThePitchOfItsPeriod) {
  struct Case {
    const char* what;
    bool linear;
    uint8_t note;
    int8_t relativeNote;
    int8_t finetune;
    double sampleRate;  // Hz the sample plays at, whole as the pitch makes it
  };
  const std::vector<Case> cases = {
      {"C-4 linear", true, C4, 0, 0, 8363},
      {"A-4 linear", true, C4 + 9, 0, 0, 14065},
      {"C-5 through the relative note", true, C4, 12, 0, 16726},
      {"C-4 with finetune 127: period 4545", true, C4, 0, 127, 8852},
      {"C-3 linear", true, C4 - 12, 0, 0, 4182},
      {"C-4 Amiga: period 1712", false, C4, 0, 0, 8362},
      {"E-5 Amiga: period 679", false, C4 + 16, 0, 0, 21085},
  };
  for (const Case& c : cases) {
    SongDesc song = BasicSong(1, 64);
    song.linear = c.linear;
    InstrumentOf(song).samples[0].relativeNote = c.relativeNote;
    InstrumentOf(song).samples[0].finetune = c.finetune;
    CellAt(song, 0, 0) = Cell{c.note, 1, 0, 0, 0};
    const std::vector<int16_t> out = Render(song, 44100);
    const double expected = c.sampleRate / kSineFrames;
    EXPECT_NEAR(ToneFrequency(out, 0, 1000, 44100), expected, expected * 0.001) << c.what;
    EXPECT_NEAR(ToneFrequency(out, 1, 1000, 44100), expected, expected * 0.001) << c.what;
  }
}

TEST(WholeSongTest, ArpeggioMovesThePitchTickByTick) {
  // Arpeggio 0x0C at speed 3 (ticks 0 and 2 at the note, tick 1 an octave
  // up): a third of the frames sound twice as high. Measured over one tick.
  SongDesc song = BasicSong(1, 64);
  song.speed = 3;
  for (int r = 0; r < 64; ++r) CellAt(song, r, 0) = Cell{0, 0, 0, 0, 0xC0};
  CellAt(song, 0, 0) = Cell{C4, 1, 0, 0, 0xC0};
  const std::vector<int16_t> out = Render(song, 44100);
  const double base = 8363.0 / kSineFrames;
  EXPECT_NEAR(ToneFrequency(out, 0, 3 * 882 + 100, 4 * 882), base, base * 0.01) << "tick 0 of row 1";
  EXPECT_NEAR(ToneFrequency(out, 0, 4 * 882 + 100, 5 * 882), 2 * base, 2 * base * 0.01) << "tick 1 of row 1";
  EXPECT_NEAR(ToneFrequency(out, 0, 5 * 882 + 100, 6 * 882), base, base * 0.01) << "tick 2 of row 1";
}

TEST(WholeSongTest, KeyOffSilencesANoteWithoutVolumeEnvelope) {
  constexpr int kReleaseFrame = 12 * 882;  // row 2 at speed 6
  SongDesc song = BasicSong(1, 64);
  CellAt(song, 0, 0) = Cell{C4, 1, 0, 0, 0};
  CellAt(song, 2, 0) = Cell{97, 0, 0, 0, 0};
  const std::vector<int16_t> out = Render(song, 3 * 44100);
  // Silent once the 128-frame ramp is down (the last frames of the ramp can
  // round to 0 on their own).
  EXPECT_LE(SilentFrom(out), kReleaseFrame + kRampFrames);
  EXPECT_GE(SilentFrom(out), kReleaseFrame + kRampFrames - 8);

  // With a volume envelope and no fade-out the note goes on after the key-off.
  SongDesc held = song;
  InstrumentOf(held).volumeEnvelope = {{{0, 64}, {100, 64}}, 0, 0, 0, 1};
  const std::vector<int16_t> heldOut = Render(held, 3 * 44100);
  EXPECT_GT(SilentFrom(heldOut), 3 * 44100 - 8);
  // With a fade-out of 4095 the fade-out volume is 16 seven ticks after the
  // release, which makes a voice volume of 0.03: silence from there.
  InstrumentOf(held).fadeout = 4095;
  const std::vector<int16_t> faded = Render(held, 3 * 44100);
  EXPECT_LE(SilentFrom(faded), kReleaseFrame + 7 * 882 + kRampFrames);
  EXPECT_GE(SilentFrom(faded), kReleaseFrame + 7 * 882 + kRampFrames - 8);
}

TEST(WholeSongTest, ANoteDelayStartsTheNoteOnItsTick) {
  for (uint8_t delay : {uint8_t{1}, uint8_t{3}, uint8_t{5}}) {
    SongDesc song = BasicSong(1, 64);
    CellAt(song, 0, 0) = Cell{C4, 1, 0, 14, static_cast<uint8_t>(0xD0 | delay)};
    const std::vector<int16_t> out = Render(song, 44100);
    const int first = FirstSound(out);
    EXPECT_GE(first, delay * 882) << int{delay};
    EXPECT_LE(first, delay * 882 + 4) << int{delay} << ": the ramp starts with the tick";
  }
}

TEST(WholeSongTest, NoteCutSilencesFromItsTick) {
  SongDesc song = BasicSong(1, 64);
  CellAt(song, 0, 0) = Cell{C4, 1, 0, 14, 0xC2};
  const std::vector<int16_t> out = Render(song, 44100);
  EXPECT_LE(SilentFrom(out), 2 * 882 + kRampFrames);
  EXPECT_GE(SilentFrom(out), 2 * 882 + kRampFrames - 8);
}

}  // namespace
}  // namespace xmloop::engine::test
