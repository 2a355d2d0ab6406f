// StartPlayback and StopPlayback, and the refill thread, through the test
// device whose byte position the tests move by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/Resources.h"
#include "player/Player.h"
#include "tests/player/Songs.h"
#include "tests/player/TestDevice.h"

namespace xmloop {
namespace {

using test::TestDevice;
using Log = std::vector<std::string>;

constexpr uint32_t kBlockBytes = kBlockFrames * 4;  // 3,536
constexpr size_t kBlockSamples = kBlockFrames * 2;

class PlayerTest : public ::testing::Test {
 protected:
  PlayerTest() : player(std::make_unique<Player>()), device(player.get()) { player->device = &device; }
  ~PlayerTest() override { StopPlayback(*player); }

  int32_t StartMemory(const std::vector<uint8_t>& song, uint32_t flags = kSourceMemory) {
    return StartPlayback(*player, song.data(), song.size(), flags);
  }

  // Moves the device to a byte position and waits until the refill thread
  // has caught up with it.
  void MoveTo(uint32_t bytes) {
    device.SetPosition(bytes);
    ASSERT_TRUE(device.WaitUntilCaughtUp()) << "the refill thread did not come back";
  }

  // After `rendered` blocks, ring block b holds song block n, the latest
  // n < rendered with n % 100 == b.
  void ExpectRingHolds(const std::vector<int16_t>& offline, uint64_t rendered) {
    ASSERT_GE(offline.size() / kBlockSamples, rendered);
    for (uint64_t n = rendered - kRingBlocks; n < rendered; ++n) {
      const int16_t* ring = player->render.ring + (n % kRingBlocks) * kBlockSamples;
      ASSERT_EQ(0, std::memcmp(ring, offline.data() + n * kBlockSamples, kBlockSamples * 2))
          << "ring block " << n % kRingBlocks << " does not hold song block " << n;
    }
  }

  std::unique_ptr<Player> player;
  TestDevice device;
};

// The comparisons below are only as strong as the song is loud.
TEST(PlayerSong, SoundsInEveryStretchOfTwoSeconds) {
  const std::vector<int16_t> offline = test::OfflineBlocks(test::PlayerSong(), 300);
  ASSERT_EQ(offline.size(), 300 * kBlockSamples);
  for (size_t ring = 0; ring < 3; ++ring) {
    const auto begin = offline.begin() + static_cast<std::ptrdiff_t>(ring * kRingBlocks * kBlockSamples);
    const auto end = begin + static_cast<std::ptrdiff_t>(kRingBlocks * kBlockSamples);
    EXPECT_TRUE(std::any_of(begin, end, [](int16_t s) { return s != 0; })) << "ring " << ring << " is silent";
  }
}

TEST_F(PlayerTest, StopWithNothingPlayingReturns0AndLeavesTheDeviceAlone) {
  EXPECT_EQ(StopPlayback(*player), 0);
  EXPECT_TRUE(device.Log().empty());
}

TEST_F(PlayerTest, NullReferenceOnlyStopsTheSongThatPlays) {
  const std::vector<uint8_t> song = test::PlayerSong();
  ASSERT_NE(StartMemory(song), 0) << player->lastError.reason;
  device.ClearLog();
  EXPECT_EQ(StartPlayback(*player, nullptr, 0, kSourceMemory), 0);
  EXPECT_EQ(device.Log(), (Log{"stop", "close"}));
  EXPECT_EQ(player->engine.module, nullptr);
  EXPECT_EQ(player->lastFailure, StartFailure::NoReference);
}

TEST_F(PlayerTest, DeviceThatCannotOpenLeavesNothingBehind) {
  device.failOpen = true;
  const std::vector<uint8_t> song = test::PlayerSong();
  EXPECT_EQ(StartMemory(song), 0);
  EXPECT_EQ(device.Log(), Log{"open"});
  EXPECT_EQ(player->lastFailure, StartFailure::Device);
  EXPECT_STREQ(player->lastError.reason, "no audio output device (test device refuses to open)");
  EXPECT_EQ(player->engine.module, nullptr);
  EXPECT_EQ(player->render.ring, nullptr);
  EXPECT_EQ(player->mixBuffer, nullptr);
  EXPECT_EQ(player->threadRunning.load(), 0);
  EXPECT_EQ(StopPlayback(*player), 0);
}

TEST_F(PlayerTest, OpensTheDeviceAtTheSongsRateAndLoopsOverTheWholeRing) {
  const std::vector<uint8_t> song = test::PlayerSong();
  ASSERT_NE(StartMemory(song), 0) << player->lastError.reason;
  EXPECT_EQ(device.OpenedRate(), 44100u);
  EXPECT_EQ(device.LoopedRing(), reinterpret_cast<const uint8_t*>(player->render.ring));
  EXPECT_EQ(device.LoopedBytes(), kRingBytes);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(player->render.mixArea) % 16, 0u);
}

TEST_F(PlayerTest, SongThatCannotLoadClosesTheDeviceAndLeavesNoModule) {
  std::vector<uint8_t> notXm = test::PlayerSong();
  notXm[0] = 'e';  // "exte..." is not "Exte..."
  const std::string notXmFile = test::WriteTempFile("xmloop-not-xm", notXm);
  const std::string missingFile = notXmFile + "-missing";
  const std::vector<uint8_t> song = test::PlayerSong();
  const ResourceEntry entry{123, kResourceTypeRawData, song.data(), static_cast<uint32_t>(song.size())};
  const ResourceTable table{&entry, 1};
  const auto resource = [](uintptr_t id) { return reinterpret_cast<const void*>(id); };

  const struct {
    const char* what;
    const void* reference;
    uintptr_t second;
    uint32_t flags;
  } cases[] = {
      {"memory not beginning with Exte", notXm.data(), notXm.size(), kSourceMemory},
      {"empty memory", song.data(), 0, kSourceMemory},
      {"file not beginning with Exte", notXmFile.c_str(), 0, kSourceFile},
      {"missing file", missingFile.c_str(), 0, kSourceFile},
      {"missing resource", resource(124), reinterpret_cast<uintptr_t>(&table), kSourceResource},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    device.ClearLog();
    EXPECT_EQ(StartPlayback(*player, c.reference, c.second, c.flags), 0);
    EXPECT_EQ(device.Log(), (Log{"open", "close"}));
    EXPECT_EQ(player->lastFailure, StartFailure::Load);
    EXPECT_NE(player->lastError.reason[0], '\0');
    EXPECT_EQ(player->engine.module, nullptr);
    EXPECT_EQ(player->render.ring, nullptr);
    EXPECT_EQ(player->threadRunning.load(), 0);
  }
  std::remove(notXmFile.c_str());
}

TEST_F(PlayerTest, OnlyTheLowByteOfTheFlagsSelectsTheSource) {
  const std::vector<uint8_t> song = test::PlayerSong();
  const std::string file = test::WriteTempFile("xmloop-song", song);
  const ResourceEntry entry{123, kResourceTypeRawData, song.data(), static_cast<uint32_t>(song.size())};
  const ResourceTable table{&entry, 1};
  const void* resource123 = reinterpret_cast<const void*>(uintptr_t{123});
  const uintptr_t instance = reinterpret_cast<uintptr_t>(&table);

  const struct {
    uint32_t flags;
    const void* reference;
    uintptr_t second;
  } cases[] = {
      {0x102, file.c_str(), 0},         {0x3, file.c_str(), 0},           {0x80, file.c_str(), 0},
      {0x101, song.data(), song.size()}, {0x100, resource123, instance}, {0x81, resource123, instance},
      {0xFF, resource123, instance},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("flags " + std::to_string(c.flags));
    EXPECT_NE(StartPlayback(*player, c.reference, c.second, c.flags), 0) << player->lastError.reason;
    EXPECT_EQ(player->lastFailure, StartFailure::None);
    EXPECT_NE(player->engine.module, nullptr);
    EXPECT_EQ(StopPlayback(*player), 1);
  }
  std::remove(file.c_str());
}

TEST_F(PlayerTest, RingHoldsTheFirstHundredBlocksInSongOrder) {
  const std::vector<uint8_t> song = test::PlayerSong();
  const std::vector<int16_t> offline = test::OfflineBlocks(song, 100);
  ASSERT_NE(StartMemory(song), 0) << player->lastError.reason;
  EXPECT_EQ(device.Log(), (Log{"open", "loop"}));
  ASSERT_TRUE(device.WaitForFirstRead());
  EXPECT_EQ(player->render.nextBlock, 0);
  EXPECT_EQ(player->renderedBlocks.load(), 100u);
  ExpectRingHolds(offline, 100);
}

TEST_F(PlayerTest, RefillRendersEachLeftBlockOnceWithMusicHundredBlocksLater) {
  const std::vector<uint8_t> song = test::PlayerSong();
  const std::vector<int16_t> offline = test::OfflineBlocks(song, 110);
  ASSERT_NE(StartMemory(song), 0) << player->lastError.reason;

  MoveTo(5 * kBlockBytes);  // blocks 0 to 4 left behind
  EXPECT_EQ(player->renderedBlocks.load(), 105u);
  EXPECT_EQ(player->render.nextBlock, 5);
  ExpectRingHolds(offline, 105);

  MoveTo(6 * kBlockBytes - 4);  // still in block 5: nothing to do
  EXPECT_EQ(player->renderedBlocks.load(), 105u);

  MoveTo(6 * kBlockBytes);
  EXPECT_EQ(player->renderedBlocks.load(), 106u);
  EXPECT_EQ(player->render.nextBlock, 6);
  ExpectRingHolds(offline, 106);  // block 5 now holds song block 105

  MoveTo(6 * kBlockBytes + 3000);  // the thread waits
  EXPECT_EQ(player->renderedBlocks.load(), 106u);
}

TEST_F(PlayerTest, PlayingGoesOnSeamlesslyPastThe32BitPositionWrap) {
  const std::vector<uint8_t> song = test::PlayerSong();
  // 2^32 bytes is 12,146 rings and 40.07 blocks: start 10 blocks before it.
  const uint64_t wrap = uint64_t{1} << 32;
  const uint64_t start = wrap - 10 * kBlockBytes;
  const int32_t startBlock = BlockAtByte(start);
  const int steps = 25;
  const std::vector<int16_t> offline = test::OfflineBlocks(song, 100 + startBlock + steps + 1);
  ASSERT_NE(StartMemory(song), 0) << player->lastError.reason;

  MoveTo(static_cast<uint32_t>(start));
  uint64_t rendered = 100 + static_cast<uint64_t>(startBlock);
  ASSERT_EQ(player->renderedBlocks.load(), rendered);
  ASSERT_EQ(player->render.nextBlock, startBlock);

  for (int step = 1; step <= steps; ++step) {
    const uint64_t played = start + static_cast<uint64_t>(step) * kBlockBytes;
    MoveTo(static_cast<uint32_t>(played));
    ++rendered;
    ASSERT_EQ(player->renderedBlocks.load(), rendered) << "step " << step;
    ASSERT_EQ(player->render.nextBlock, BlockAtByte(played)) << "step " << step;
    ASSERT_EQ(player->playedBytes.load(), played);
  }
  ExpectRingHolds(offline, rendered);
}

TEST_F(PlayerTest, StopRequestIsNoticedAfterTheThreadHasCaughtUp) {
  const std::vector<uint8_t> song = test::PlayerSong();
  ASSERT_NE(StartMemory(song), 0) << player->lastError.reason;
  ASSERT_TRUE(device.WaitForFirstRead());
  device.SetPosition(60 * kBlockBytes);
  ASSERT_TRUE(device.WaitUntilSeen());
  device.ClearLog();
  EXPECT_EQ(StopPlayback(*player), 1);
  EXPECT_EQ(player->renderedBlocks.load(), 160u);  // all 60 blocks, then the stop
  EXPECT_EQ(device.Log(), (Log{"stop", "close"}));
  EXPECT_EQ(device.RunningAtStop(), std::vector<int32_t>{0});
  EXPECT_EQ(player->engine.module, nullptr);
  EXPECT_EQ(player->render.ring, nullptr);
  EXPECT_EQ(player->mixBuffer, nullptr);
  EXPECT_EQ(player->render.nextBlock, 0);
  EXPECT_EQ(StopPlayback(*player), 0);
}

TEST_F(PlayerTest, SecondStartStopsTheFirstSongCompletelyFirst) {
  const std::vector<uint8_t> first = test::PlayerSong(0);
  const std::vector<uint8_t> second = test::PlayerSong(1);
  const std::vector<int16_t> offline = test::OfflineBlocks(second, 100);
  ASSERT_NE(StartMemory(first), 0) << player->lastError.reason;
  ASSERT_TRUE(device.WaitForFirstRead());
  MoveTo(7 * kBlockBytes);
  ASSERT_NE(StartMemory(second), 0) << player->lastError.reason;
  EXPECT_EQ(device.Log(), (Log{"open", "loop", "stop", "close", "open", "loop"}));
  EXPECT_EQ(device.RunningAtStop(), std::vector<int32_t>{0});
  EXPECT_EQ(player->renderedBlocks.load(), 100u);
  EXPECT_EQ(player->render.nextBlock, 0);
  ExpectRingHolds(offline, 100);
}

TEST_F(PlayerTest, TwoHundredStartsAndStopsInARow) {
  const std::vector<uint8_t> song = test::PlayerSong();
  for (int cycle = 0; cycle < 200; ++cycle) {
    ASSERT_NE(StartMemory(song), 0) << "cycle " << cycle << ": " << player->lastError.reason;
    // Every other cycle stops before the new thread may have run at all.
    if (cycle % 2 == 1) {
      ASSERT_TRUE(device.WaitForFirstRead());
    }
    if (cycle % 4 == 3) {
      MoveTo(static_cast<uint32_t>(cycle % 7 + 1) * kBlockBytes);
    }
    ASSERT_EQ(StopPlayback(*player), 1) << "cycle " << cycle;
    ASSERT_EQ(player->threadRunning.load(), 0);
  }
  EXPECT_EQ(player->engine.module, nullptr);
}

TEST_F(PlayerTest, HeardPositionIsTheOneRecordedWhenThePlayedBlockWasRendered) {
  const std::vector<uint8_t> song = test::PlayerSong();
  ASSERT_NE(StartMemory(song), 0) << player->lastError.reason;
  const uint32_t recorded = player->blockPositions[40].load();
  MoveTo(40 * kBlockBytes + 100);
  const HeardPosition heard = CurrentHeardPosition(*player);
  EXPECT_EQ(heard.playedBytes, 40u * kBlockBytes + 100);
  EXPECT_EQ(PackPosition(heard.order, heard.row), recorded);
}

}  // namespace
}  // namespace xmloop

namespace xmloop {
namespace {

// The window program ends the process while the song plays.
TEST(ProcessPlayer, ProcessCanExitWhileTheSongPlays) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const std::vector<uint8_t> song = test::PlayerSong();
        auto* device = new TestDevice();  // outlives the process, as a program's device may
        ProcessPlayer().device = device;
        if (StartPlayback(song.data(), song.size(), kSourceMemory) == 0) std::exit(3);
        device->WaitForFirstRead();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace xmloop
