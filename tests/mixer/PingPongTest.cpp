// The ping-pong turn in closed form against the reflection one loop length
// at a time that it replaces: the same position and direction, to the unit,
// on the hard cases (one-frame loops, voices many loop lengths past their
// end, either direction) and on a sweep of random ones.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "mixer/Mixer.h"

namespace xmloop::engine {
namespace {

constexpr int64_t kOne = int64_t{1} << 32;

struct Turned {
  int64_t position;
  bool backward;
};

// The iterative form: reflect, then keep reflecting while beyond the end
// the voice moves toward.
Turned ReflectOneAtATime(int64_t position, int64_t start, int64_t end, bool backward) {
  position = (backward ? 2 * start : 2 * end) - position - 1;
  backward = !backward;
  for (;;) {
    if (backward && position < start) {
      position = 2 * start - position - 1;
      backward = false;
    } else if (!backward && position >= end) {
      position = 2 * end - position - 1;
      backward = true;
    } else {
      return {position, backward};
    }
  }
}

void ExpectSameTurn(int64_t position, int64_t start, int64_t end, bool backward) {
  const Turned expected = ReflectOneAtATime(position, start, end, backward);
  bool turned = backward;
  const int64_t got = ReflectPingPong(position, start, end, turned);
  EXPECT_EQ(got, expected.position) << "position " << position << " loop " << start << ".." << end << " backward "
                                    << backward;
  EXPECT_EQ(turned, expected.backward) << "position " << position << " loop " << start << ".." << end;
}

TEST(PingPongTest, ClosedFormTurnsAsOneReflectionAtATime) {
  struct Case {
    int64_t loopStart, loopLength;  // frames
    int64_t position;               // 32.32
    bool backward;
  };
  const int64_t s = 100 * kOne;
  const Case cases[] = {
      // Just past either end, and exactly on it.
      {100, 100, 201 * kOne, false},
      {100, 100, 200 * kOne, false},
      {100, 100, 99 * kOne + 5, true},
      {100, 100, 100 * kOne - 1, true},
      // One-frame loops, at the top pitch (255 frames past) and beyond.
      {0, 1, 1 * kOne, false},
      {0, 1, 256 * kOne + 123, false},
      {0, 1, -255 * kOne - 7, true},
      {7, 1, 7 * kOne + 255 * kOne + (kOne - 1), false},
      {7, 1, 7 * kOne - 255 * kOne - 1, true},
      // Many loop lengths past, landing on the way forward and on the way back.
      {100, 3, s + 1000 * 3 * kOne + kOne / 2, false},
      {100, 3, s + 1001 * 3 * kOne + kOne / 2, false},
      {100, 3, s - 1000 * 3 * kOne - kOne / 2, true},
      {100, 3, s - 1001 * 3 * kOne - kOne / 2, true},
      // Turned but left short of the other end, and a position the song
      // cannot reach (inside the loop, turned anyway).
      {100, 100, 150 * kOne, false},
      {100, 100, 150 * kOne, true},
      // The largest sample.
      {0, int64_t{1} << 24, (int64_t{1} << 24) * kOne + 255 * kOne, false},
      {(int64_t{1} << 24) - 1, 1, ((int64_t{1} << 24) + 200) * kOne, false},
  };
  for (const Case& c : cases) {
    ExpectSameTurn(c.position, c.loopStart * kOne, (c.loopStart + c.loopLength) * kOne, c.backward);
  }
}

TEST(PingPongTest, ClosedFormTurnsAsOneReflectionAtATimeOnRandomVoices) {
  std::mt19937_64 random(20);
  for (int i = 0; i < 20000; ++i) {
    const int64_t loopLength = 1 + static_cast<int64_t>(random() % (i % 3 == 0 ? 4 : 5000));
    const int64_t loopStart = static_cast<int64_t>(random() % 5000);
    const int64_t start = loopStart * kOne;
    const int64_t end = start + loopLength * kOne;
    const bool backward = (random() & 1) != 0;
    // Up to 300 frames past the end the voice moves toward.
    const int64_t past = static_cast<int64_t>(random() % (300 * static_cast<uint64_t>(kOne)));
    ExpectSameTurn(backward ? start - past : end + past, start, end, backward);
  }
}

}  // namespace
}  // namespace xmloop::engine
