// Hours of playing through the refill thread, as fast as the renderer goes:
// the device's 32-bit byte count wraps after about 6 h 46 min, and every ring
// block must still be rendered exactly once per pass of the ring, the song
// moving on by exactly one block each time.
#include <gtest/gtest.h>
#include <sched.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/PlayerFeed.h"
#include "player/Player.h"
#include "tools/xmwriter/XmWriter.h"
#include "xmloop/xmloop.h"

namespace {

// The refill thread sleeps 2 ms before each block it renders: eight hours of
// blocks would take an hour of sleeping. This program is linked with
// --wrap=nanosleep, and while time is compressed a sleep only yields. The
// device below holds the thread whenever it has caught up, so nothing spins.
std::atomic<bool> timeCompressed{false};
std::atomic<uint64_t> compressedSleeps{0};

}  // namespace

extern "C" int __real_nanosleep(const struct timespec* request, struct timespec* remaining);
extern "C" int __wrap_nanosleep(const struct timespec* request, struct timespec* remaining) {
  if (timeCompressed.load(std::memory_order_relaxed)) {
    compressedSleeps.fetch_add(1, std::memory_order_relaxed);
    sched_yield();
    return 0;
  }
  return __real_nanosleep(request, remaining);
}

namespace xmloop {
namespace {

constexpr uint64_t kBlockBytes = kRingBlockFrames * 4;  // 3,536
constexpr uint64_t kBytesPerHour = 176400ull * 3600;
constexpr uint64_t kWrap = uint64_t{1} << 32;

// A device that hands the refill thread one position at a time: a reading
// that gives the thread nothing new (it has rendered up to the position and
// asks again) waits until the test moves the position on. The test looks at
// the player only while the thread is held there, so the two never overlap.
class SteppedDevice final : public OutputDevice {
 public:
  bool Open(uint32_t) override {
    std::lock_guard<std::mutex> lock(mutex_);
    position_ = 0;
    generation_ = 0;
    seenGeneration_ = kNothingSeen;
    held_ = false;
    released_ = false;
    return true;
  }
  bool StartLooping(const uint8_t*, uint32_t) override { return true; }
  uint32_t BytesPlayed() override {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!released_ && seenGeneration_ == generation_) {
      held_ = true;
      changed_.notify_all();
      changed_.wait(lock);
    }
    held_ = false;
    seenGeneration_ = generation_;
    return static_cast<uint32_t>(position_);  // the device counts in 32 bits
  }
  void Stop() override {
    std::lock_guard<std::mutex> lock(mutex_);
    position_ = 0;
  }
  void Close() override {}

  // The bytes played so far, counted on past the 32-bit wrap.
  void MoveTo(uint64_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    position_ = bytes;
    ++generation_;
    changed_.notify_all();
  }
  // Waits until the thread has caught up with the position set last and is
  // held. False after 60 s: a stuck thread.
  bool WaitUntilHeld() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60),
                             [&] { return held_ && seenGeneration_ == generation_; });
  }
  // Lets the thread run freely from now on, so that it can see a stop.
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  static constexpr uint64_t kNothingSeen = ~uint64_t{0};
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t position_ = 0;
  uint64_t generation_ = 0;
  uint64_t seenGeneration_ = kNothingSeen;
  bool held_ = false;
  bool released_ = false;
};

// A song that is cheap to render for hours and whose position tells every
// block apart: one channel, a short one-shot note at the start of each
// pattern, rows of 864 frames (speed 2, 432 frames per tick at 255 beats per
// minute), shorter than a block, so that each block ends on a row of its own;
// patterns of different lengths, one of them at two orders, and a restart
// position past order 0.
constexpr int32_t kSpeed = 2;
constexpr uint32_t kFramesPerTick = 110250 / 255;
const std::vector<uint8_t> kOrders = {0, 1, 0, 2};
const std::vector<int32_t> kPatternRows = {16, 24, 40};
constexpr int32_t kRestart = 1;

std::vector<uint8_t> LongPlaySong() {
  xmwriter::SongDesc song;
  song.name = "long play";
  song.channels = 1;
  song.speed = kSpeed;
  song.bpm = 255;
  song.orders = kOrders;
  song.restart = kRestart;
  xmwriter::SampleDesc blip;
  for (int i = 0; i < 16; ++i) blip.data.push_back(static_cast<int16_t>(i % 2 == 0 ? 8000 : -8000));
  xmwriter::InstrumentDesc instrument;
  instrument.name = "blip";
  instrument.samples.push_back(blip);
  song.instruments.push_back(instrument);
  for (const int32_t rows : kPatternRows) {
    xmwriter::PatternDesc pattern;
    pattern.rows = rows;
    xmwriter::Cell& cell = pattern.At(0, 0, song.channels);
    cell.note = 49;
    cell.instrument = 1;
    song.patterns.push_back(pattern);
  }
  return xmwriter::WriteXm(song);
}

// Where the song stands at the first frame of song block n, worked out from
// the song's layout alone: the tick that holds the frame, its row counted
// from the start, then the orders (the first pass, then the loop from the
// restart position).
uint32_t ExpectedPositionAtBlock(uint64_t n) {
  const uint64_t firstFrame = n * kRingBlockFrames;
  uint64_t row = firstFrame / kFramesPerTick / kSpeed;
  uint64_t firstPass = 0;
  uint64_t beforeRestart = 0;
  for (size_t order = 0; order < kOrders.size(); ++order) {
    firstPass += static_cast<uint64_t>(kPatternRows[kOrders[order]]);
    if (static_cast<int32_t>(order) < kRestart) beforeRestart = firstPass;
  }
  if (row >= firstPass) row = beforeRestart + (row - firstPass) % (firstPass - beforeRestart);
  for (size_t order = 0;; ++order) {
    const uint64_t rows = static_cast<uint64_t>(kPatternRows[kOrders[order]]);
    if (row < rows) return PackPosition(static_cast<int32_t>(order), static_cast<int32_t>(row));
    row -= rows;
  }
}

// How far to play: eight hours from the start, except under the thread
// sanitizer, many times slower at handing the thread from step to step:
// there an hour is played across the wrap, the device starting half an hour
// before it. XMLOOP_LONG_PLAY_HOURS plays that many hours from the start in
// any build.
#if defined(__SANITIZE_THREAD__)
#define XMLOOP_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define XMLOOP_THREAD_SANITIZER 1
#endif
#endif

struct Span {
  uint64_t startBytes;
  uint64_t endBytes;
};

Span LongPlaySpan() {
#ifdef XMLOOP_THREAD_SANITIZER
  Span span{kWrap - kBytesPerHour / 2, kWrap + kBytesPerHour / 2};
#else
  Span span{0, 8 * kBytesPerHour};
#endif
  if (const char* hours = std::getenv("XMLOOP_LONG_PLAY_HOURS")) {
    span = Span{0, static_cast<uint64_t>(std::strtod(hours, nullptr) * static_cast<double>(kBytesPerHour))};
  }
  return span;
}

// The device's steps: mostly large (up to 99 blocks, the most the thread
// can tell apart from a whole ring), some of a few bytes or blocks, landing
// anywhere in a block; and a stop on each side of the wrap and on it.
class Steps {
 public:
  explicit Steps(uint64_t start) : position_(start) {}
  uint64_t Next() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    const uint64_t random = state_ >> 33;
    const uint64_t step = random % 4 == 0 ? 1 + random % (3 * kBlockBytes) : 50 * kBlockBytes + random % (49 * kBlockBytes + 1);
    uint64_t next = position_ + step;
    for (const uint64_t landing : {kWrap - 1, kWrap, kWrap + 1}) {
      if (position_ < landing && next > landing) next = landing;
    }
    position_ = next;
    return next;
  }

 private:
  uint64_t position_;
  uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

class LongPlayTest : public ::testing::Test {
 protected:
  LongPlayTest() : player(std::make_unique<Player>()) { player->device = &device; }
  ~LongPlayTest() override {
    timeCompressed.store(false);
    device.Release();
    StopPlayback(*player);
  }

  std::unique_ptr<Player> player;
  SteppedDevice device;
};

TEST_F(LongPlayTest, EveryBlockOnceAndTheSongWithoutAJumpForHours) {
  const Span span = LongPlaySpan();
  const std::vector<uint8_t> song = LongPlaySong();
  timeCompressed.store(true);
  ASSERT_NE(StartPlayback(*player, FeedOf(xmloop_open_memory(song.data(), song.size(), nullptr, nullptr, 0))), 0)
      << player->reason;
  ASSERT_TRUE(device.WaitUntilHeld()) << "the refill thread did not come back";
  const auto songPosition = [&] {
    xmloop_position position{};
    position.struct_size = sizeof position;
    xmloop_get_position(static_cast<const xmloop_song*>(player->feed.song), &position);
    return position;
  };
  ASSERT_EQ(songPosition().tempo, 255);

  // After the 100 blocks rendered at the start, the device's block D has
  // song block D + 100 rendered over it once the device has left it. A
  // start past 0 jumps whole rings that nothing rendered: the song is then
  // behind the device by those rings.
  const auto deviceBlock = [](uint64_t bytes) { return bytes / kBlockBytes; };
  const uint64_t skipped = deviceBlock(span.startBytes) - deviceBlock(span.startBytes) % kRingBlocks;
  const auto expectRendered = [&](uint64_t from, uint64_t to, uint64_t bytes) {
    for (uint64_t n = from; n < to; ++n) {
      // Song block n goes into ring block n % 100: on pass k, block b is
      // rendered with song block 100 k + b, and the position recorded for
      // it is where that block begins.
      ASSERT_EQ(player->blockPositions[n % kRingBlocks].load(), ExpectedPositionAtBlock(n))
          << "song block " << n << " at byte " << bytes;
    }
  };
  expectRendered(0, kRingBlocks, 0);
  if (HasFatalFailure()) return;

  uint64_t rendered = kRingBlocks;
  uint64_t steps = 0;
  Steps step(span.startBytes);
  for (uint64_t bytes = span.startBytes;; bytes = step.Next()) {
    device.MoveTo(bytes);
    ASSERT_TRUE(device.WaitUntilHeld()) << "the refill thread did not come back at byte " << bytes;
    if (steps++ == 0) {
      ASSERT_GT(compressedSleeps.load(), 0u) << "the refill thread's sleeps are not compressed: the test would take hours";
    }

    const uint64_t nowRendered = player->renderedBlocks.load();
    ASSERT_EQ(nowRendered, deviceBlock(bytes) - skipped + kRingBlocks)
        << "at byte " << bytes << ": each block the device left is rendered once";
    ASSERT_EQ(player->nextBlock, BlockAtByte(bytes)) << "at byte " << bytes;
    ASSERT_EQ(player->playedBytes.load(), bytes);
    expectRendered(rendered, nowRendered, bytes);
    if (HasFatalFailure()) return;
    rendered = nowRendered;
    ASSERT_EQ(songPosition().frame, rendered * kRingBlockFrames)
        << "the song's frames after " << rendered << " blocks, at byte " << bytes;
    if (bytes >= span.endBytes) break;
  }
  timeCompressed.store(false);
  device.Release();
  EXPECT_EQ(StopPlayback(*player), 1);

  const uint64_t blocks = rendered - kRingBlocks;
  std::printf("played %.2f hours of device bytes %llu to %llu: %llu blocks in %llu steps\n",
              static_cast<double>(span.endBytes - span.startBytes) / static_cast<double>(kBytesPerHour),
              static_cast<unsigned long long>(span.startBytes), static_cast<unsigned long long>(span.endBytes),
              static_cast<unsigned long long>(blocks), static_cast<unsigned long long>(steps));
}

}  // namespace
}  // namespace xmloop
