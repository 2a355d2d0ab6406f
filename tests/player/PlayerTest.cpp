// StartPlayback and StopPlayback, and the refill thread, through the test
// device whose byte position the tests move by hand; the public player calls
// on the process-wide player with the same device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "api/PlayerFeed.h"
#include "platform/Resources.h"
#include "player/Player.h"
#include "player/Volume.h"
#include "tests/player/FailingAllocations.h"
#include "tests/player/Songs.h"
#include "tests/player/TestDevice.h"
#include "xmloop/xmloop.h"

namespace xmloop {
namespace {

using test::TestDevice;
using Log = std::vector<std::string>;

constexpr uint32_t kBlockBytes = kRingBlockFrames * 4;  // 3,536
constexpr size_t kBlockSamples = kRingBlockFrames * 2;

// Songs the player let go of, through a feed's release.
int released = 0;
void CountAndClose(void* song) {
  ++released;
  xmloop_close(static_cast<xmloop_song*>(song));
}
SongFeed CountedFeed(const std::vector<uint8_t>& bytes) {
  SongFeed feed = test::FeedOf(bytes);
  feed.release = CountAndClose;
  return feed;
}

class PlayerTest : public ::testing::Test {
 protected:
  PlayerTest() : player(std::make_unique<Player>()), device(player.get()) {
    player->device = &device;
    released = 0;
  }
  ~PlayerTest() override { StopPlayback(*player); }

  int32_t StartMemory(const std::vector<uint8_t>& song) { return StartPlayback(*player, CountedFeed(song)); }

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
      const int16_t* ring = player->ring + (n % kRingBlocks) * kBlockSamples;
      ASSERT_EQ(0, std::memcmp(ring, offline.data() + n * kBlockSamples, kBlockSamples * 2))
          << "ring block " << n % kRingBlocks << " does not hold song block " << n;
    }
  }

  std::unique_ptr<Player> player;
  TestDevice device;
};

// The comparisons below are only as strong as the song is loud.
TEST(PlayerSong, SoundsInEveryStretchOfTwoSeconds) {
  const std::vector<int16_t> offline = test::RenderedBlocks(test::PlayerSong(), 300);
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

TEST_F(PlayerTest, NoSongOnlyStopsTheSongThatPlays) {
  const std::vector<uint8_t> song = test::PlayerSong();
  ASSERT_NE(StartMemory(song), 0) << player->reason;
  device.ClearLog();
  EXPECT_EQ(StartPlayback(*player, SongFeed{}), 0);
  EXPECT_EQ(device.Log(), (Log{"stop", "close"}));
  EXPECT_EQ(player->feed.song, nullptr);
  EXPECT_EQ(released, 1);
  EXPECT_EQ(player->lastFailure, StartFailure::NoSong);
}

TEST_F(PlayerTest, DeviceThatCannotOpenLeavesNothingBehind) {
  device.failOpen = true;
  const std::vector<uint8_t> song = test::PlayerSong();
  EXPECT_EQ(StartMemory(song), 0);
  EXPECT_EQ(device.Log(), Log{"open"});
  EXPECT_EQ(player->lastFailure, StartFailure::Device);
  EXPECT_STREQ(player->reason, "no audio output device (test device refuses to open)");
  EXPECT_EQ(released, 1) << "the player owns the song also when the start fails";
  EXPECT_EQ(player->feed.song, nullptr);
  EXPECT_EQ(player->ring, nullptr);
  EXPECT_EQ(player->threadRunning.load(), 0);
  EXPECT_EQ(StopPlayback(*player), 0);
}

// With memory short the start is refused in words, whatever runs out: the
// song's own blocks or the ring.
TEST_F(PlayerTest, AllocationsThatFailAreRefusals) {
  const std::vector<uint8_t> song = test::PlayerSong();
  SongFeed feed = CountedFeed(song);
  ASSERT_NE(feed.song, nullptr);
  {
    const test::FailingAllocations failing(kRingBytes);
    EXPECT_EQ(StartPlayback(*player, feed), 0);
  }
  EXPECT_EQ(player->lastFailure, StartFailure::NoMemory);
  EXPECT_STREQ(player->reason, "not enough memory to play the song");
  EXPECT_EQ(device.Log(), (Log{"open", "close"}));
  EXPECT_EQ(released, 1);
  EXPECT_EQ(player->ring, nullptr);
  EXPECT_EQ(player->feed.song, nullptr);
  EXPECT_NE(StartMemory(song), 0) << "the player works again once memory is there";
}

TEST_F(PlayerTest, OpensTheDeviceAtTheSongsRateAndLoopsOverTheWholeRing) {
  const std::vector<uint8_t> song = test::PlayerSong();
  ASSERT_NE(StartMemory(song), 0) << player->reason;
  EXPECT_EQ(device.OpenedRate(), 44100u);
  EXPECT_EQ(device.LoopedRing(), reinterpret_cast<const uint8_t*>(player->ring));
  EXPECT_EQ(device.LoopedBytes(), kRingBytes);
}

TEST_F(PlayerTest, RingHoldsTheFirstHundredBlocksInSongOrder) {
  const std::vector<uint8_t> song = test::PlayerSong();
  const std::vector<int16_t> offline = test::RenderedBlocks(song, 100);
  ASSERT_NE(StartMemory(song), 0) << player->reason;
  EXPECT_EQ(device.Log(), (Log{"open", "loop"}));
  ASSERT_TRUE(device.WaitForFirstRead());
  EXPECT_EQ(player->nextBlock, 0);
  EXPECT_EQ(player->renderedBlocks.load(), 100u);
  ExpectRingHolds(offline, 100);
}

TEST_F(PlayerTest, RefillRendersEachLeftBlockOnceWithMusicHundredBlocksLater) {
  const std::vector<uint8_t> song = test::PlayerSong();
  const std::vector<int16_t> offline = test::RenderedBlocks(song, 110);
  ASSERT_NE(StartMemory(song), 0) << player->reason;

  MoveTo(5 * kBlockBytes);  // blocks 0 to 4 left behind
  EXPECT_EQ(player->renderedBlocks.load(), 105u);
  EXPECT_EQ(player->nextBlock, 5);
  ExpectRingHolds(offline, 105);

  MoveTo(6 * kBlockBytes - 4);  // still in block 5: nothing to do
  EXPECT_EQ(player->renderedBlocks.load(), 105u);

  MoveTo(6 * kBlockBytes);
  EXPECT_EQ(player->renderedBlocks.load(), 106u);
  EXPECT_EQ(player->nextBlock, 6);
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
  const std::vector<int16_t> offline = test::RenderedBlocks(song, 100 + startBlock + steps + 1);
  ASSERT_NE(StartMemory(song), 0) << player->reason;

  MoveTo(static_cast<uint32_t>(start));
  uint64_t rendered = 100 + static_cast<uint64_t>(startBlock);
  ASSERT_EQ(player->renderedBlocks.load(), rendered);
  ASSERT_EQ(player->nextBlock, startBlock);

  for (int step = 1; step <= steps; ++step) {
    const uint64_t played = start + static_cast<uint64_t>(step) * kBlockBytes;
    MoveTo(static_cast<uint32_t>(played));
    ++rendered;
    ASSERT_EQ(player->renderedBlocks.load(), rendered) << "step " << step;
    ASSERT_EQ(player->nextBlock, BlockAtByte(played)) << "step " << step;
    ASSERT_EQ(player->playedBytes.load(), played);
  }
  ExpectRingHolds(offline, rendered);
}

TEST_F(PlayerTest, StopRequestIsNoticedAfterTheThreadHasCaughtUp) {
  const std::vector<uint8_t> song = test::PlayerSong();
  ASSERT_NE(StartMemory(song), 0) << player->reason;
  ASSERT_TRUE(device.WaitForFirstRead());
  device.SetPosition(60 * kBlockBytes);
  ASSERT_TRUE(device.WaitUntilSeen());
  device.ClearLog();
  EXPECT_EQ(StopPlayback(*player), 1);
  EXPECT_EQ(player->renderedBlocks.load(), 160u);  // all 60 blocks, then the stop
  EXPECT_EQ(device.Log(), (Log{"stop", "close"}));
  EXPECT_EQ(device.RunningAtStop(), std::vector<int32_t>{0});
  EXPECT_EQ(player->feed.song, nullptr);
  EXPECT_EQ(released, 1);
  EXPECT_EQ(player->ring, nullptr);
  EXPECT_EQ(player->nextBlock, 0);
  EXPECT_EQ(StopPlayback(*player), 0);
}

TEST_F(PlayerTest, SecondStartStopsTheFirstSongCompletelyFirst) {
  const std::vector<uint8_t> first = test::PlayerSong(0);
  const std::vector<uint8_t> second = test::PlayerSong(1);
  const std::vector<int16_t> offline = test::RenderedBlocks(second, 100);
  ASSERT_NE(StartMemory(first), 0) << player->reason;
  ASSERT_TRUE(device.WaitForFirstRead());
  MoveTo(7 * kBlockBytes);
  ASSERT_NE(StartMemory(second), 0) << player->reason;
  EXPECT_EQ(device.Log(), (Log{"open", "loop", "stop", "close", "open", "loop"}));
  EXPECT_EQ(device.RunningAtStop(), std::vector<int32_t>{0});
  EXPECT_EQ(player->renderedBlocks.load(), 100u);
  EXPECT_EQ(player->nextBlock, 0);
  ExpectRingHolds(offline, 100);
}

TEST_F(PlayerTest, TwoHundredStartsAndStopsInARow) {
  const std::vector<uint8_t> song = test::PlayerSong();
  for (int cycle = 0; cycle < 200; ++cycle) {
    ASSERT_NE(StartMemory(song), 0) << "cycle " << cycle << ": " << player->reason;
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
  EXPECT_EQ(player->feed.song, nullptr);
  EXPECT_EQ(released, 200);
}

TEST_F(PlayerTest, HeardPositionIsTheOneRecordedWhenThePlayedBlockWasRendered) {
  const std::vector<uint8_t> song = test::PlayerSong();
  ASSERT_NE(StartMemory(song), 0) << player->reason;
  const uint32_t recorded = player->blockPositions[40].load();
  MoveTo(40 * kBlockBytes + 100);
  const HeardPosition heard = CurrentHeardPosition(*player);
  EXPECT_EQ(heard.playedBytes, 40u * kBlockBytes + 100);
  EXPECT_EQ(PackPosition(heard.order, heard.row), recorded);
}

// The song as it was handed over, settings and all: its position, its mutes
// and its repeat count. After the song's end the ring plays silence.
TEST_F(PlayerTest, TheRingHoldsExactlyTheFramesTheConfiguredSongRenders) {
  const std::vector<uint8_t> bytes = test::PlayerSong();
  const auto configured = [&] {
    xmloop_song* song = xmloop_open_memory(bytes.data(), bytes.size(), nullptr, nullptr, 0);
    EXPECT_NE(song, nullptr);
    EXPECT_EQ(xmloop_set_position_order_row(song, 3, 0), 1);
    xmloop_set_channel_muted(song, 1, 1);
    xmloop_set_repeat_count(song, 0);
    return song;
  };
  xmloop_song* reference = configured();
  std::vector<int16_t> expected(static_cast<size_t>(kRingFrames) * 2);
  const size_t frames = xmloop_render(reference, expected.data(), kRingFrames);
  xmloop_close(reference);
  ASSERT_LT(frames, static_cast<size_t>(kRingFrames)) << "the song should end within the ring";
  ASSERT_GT(frames, 0u);

  ASSERT_NE(StartPlayback(*player, FeedOf(configured())), 0) << player->reason;
  ASSERT_TRUE(device.WaitForFirstRead());
  EXPECT_EQ(0, std::memcmp(player->ring, expected.data(), expected.size() * 2));
  EXPECT_TRUE(std::all_of(player->ring + frames * 2, player->ring + kRingFrames * 2, [](int16_t s) { return s == 0; }));
}

// A song set to another rate opens the device at that rate, and the ring
// holds its frames at that rate.
TEST_F(PlayerTest, TheDeviceOpensAtTheSongsOwnRate) {
  const std::vector<uint8_t> bytes = test::PlayerSong();
  const auto at48k = [&] {
    xmloop_song* song = xmloop_open_memory(bytes.data(), bytes.size(), nullptr, nullptr, 0);
    EXPECT_EQ(xmloop_set_param(song, XMLOOP_PARAM_SAMPLE_RATE, 48000), 1);
    return song;
  };
  xmloop_song* reference = at48k();
  std::vector<int16_t> expected(static_cast<size_t>(kRingFrames) * 2);
  ASSERT_EQ(xmloop_render(reference, expected.data(), kRingFrames), static_cast<size_t>(kRingFrames));
  xmloop_close(reference);
  ASSERT_NE(StartPlayback(*player, FeedOf(at48k())), 0) << player->reason;
  EXPECT_EQ(device.OpenedRate(), 48000u);
  ASSERT_TRUE(device.WaitForFirstRead());
  EXPECT_EQ(0, std::memcmp(player->ring, expected.data(), expected.size() * 2));
  EXPECT_NE(expected, test::RenderedBlocks(bytes, kRingBlocks)) << "48 kHz should sound other than 44.1 kHz";
}

// The device's volume: 65,536 * 10^(millibel / 2,000), rounded.
TEST(PlaybackVolume, FactorsOfMillibel) {
  const struct {
    int32_t millibel;
    uint32_t volume;
  } cases[] = {{0, 65536}, {-1, 65461}, {-300, 46396}, {-600, 32846}, {-2000, 6554}, {-6000, 66}};
  for (const auto& c : cases) EXPECT_EQ(VolumeOfMillibel(c.millibel), c.volume) << c.millibel << " mB";
  // Rounded to nearest, halves up, on both sides of 0; the full range kept.
  const struct {
    int16_t sample;
    uint32_t volume;
    int16_t scaled;
  } samples[] = {{1, 32768, 1},       {-1, 32768, 0},      {3, 32768, 2},          {-3, 32768, -1},
                 {32767, 65536, 32767}, {-32768, 65536, -32768}, {-32768, 32846, -16423}, {20000, 131072, 32767}};
  for (const auto& c : samples) EXPECT_EQ(ScaleSample(c.sample, c.volume), c.scaled) << c.sample << " at " << c.volume;
}

// The volume acts where the device plays: the ring keeps the frames as
// rendered, the device plays them scaled from the moment it is set, and the
// next song plays at it too.
TEST_F(PlayerTest, TheVolumeScalesWhatTheDevicePlaysAndLeavesTheRingAlone) {
  const std::vector<uint8_t> song = test::PlayerSong();
  const std::vector<int16_t> offline = test::RenderedBlocks(song, 130);
  EXPECT_EQ(SetPlaybackVolume(*player, -600), 0) << "nothing plays";
  ASSERT_NE(StartMemory(song), 0) << player->reason;
  for (const int32_t refused : {XMLOOP_PLAYBACK_VOLUME_MIN - 1, 1, 1200}) {
    EXPECT_EQ(SetPlaybackVolume(*player, refused), 0) << refused;
  }
  EXPECT_EQ(device.Volume(), kFullVolume);

  ASSERT_EQ(SetPlaybackVolume(*player, -600), 1);
  EXPECT_EQ(device.Volume(), 32846u);
  MoveTo(30 * kBlockBytes);
  ExpectRingHolds(offline, 130);
  // A whole ring from the block being played: song blocks 30 to 129.
  const std::vector<int16_t> heard = device.Output(30 * kBlockBytes, kRingBytes);
  size_t loud = 0;
  for (size_t i = 0; i < heard.size(); ++i) {
    const int16_t rendered = offline[30 * kBlockSamples + i];
    ASSERT_EQ(heard[i], static_cast<int16_t>(std::floor(rendered * 32846.0 / 65536.0 + 0.5))) << "sample " << i;
    if (std::abs(rendered) > 1000) ++loud;
  }
  EXPECT_GT(loud, heard.size() / 10) << "the comparison is only as strong as the song is loud";

  ASSERT_NE(StartMemory(test::PlayerSong(1)), 0) << player->reason;
  EXPECT_EQ(device.Volume(), 32846u) << "the next song plays at the volume set";
  ASSERT_EQ(SetPlaybackVolume(*player, 0), 1);
  EXPECT_EQ(device.Volume(), kFullVolume);
  const std::vector<int16_t> full = device.Output(0, kRingBytes);
  EXPECT_EQ(0, std::memcmp(full.data(), player->ring, kRingBytes));
}

// The public calls on the process-wide player, with the test device.
class PublicPlayer : public ::testing::Test {
 protected:
  PublicPlayer() : device(&ProcessPlayer()) { ProcessPlayer().device = &device; }
  ~PublicPlayer() override {
    xmloop_stop_playback();
    ProcessPlayer().device = nullptr;
  }
  TestDevice device;
};

// A song that is refused never reaches the device, and the reason is the
// song's own or the system's.
TEST_F(PublicPlayer, RefusedSongsSayWhyAndLeaveTheDeviceAlone) {
  std::vector<uint8_t> notXm = test::PlayerSong();
  notXm[0] = 'e';  // "exte..." is not "Exte..."
  const std::string notXmFile = test::WriteTempFile("xmloop-not-xm", notXm);
  const std::string missingFile = notXmFile + "-missing";
  const std::string folder = std::filesystem::temp_directory_path().string();
  const std::vector<uint8_t> song = test::PlayerSong();
  const ResourceEntry entry{123, kResourceTypeRawData, song.data(), static_cast<uint32_t>(song.size())};
  const ResourceTable table{&entry, 1};
  const auto resource = [](uintptr_t id) { return reinterpret_cast<const void*>(id); };

  const struct {
    const char* what;
    const void* reference;
    uintptr_t second;
    uint32_t flags;
    std::string reason;  // how it begins
  } cases[] = {
      {"no reference", nullptr, 0, XMLOOP_SOURCE_MEMORY, "no song given"},
      {"memory not beginning with Exte", notXm.data(), notXm.size(), XMLOOP_SOURCE_MEMORY, "not an XM or MOD module"},
      {"empty memory", song.data(), 0, XMLOOP_SOURCE_MEMORY, "not an XM or MOD module"},
      {"file not beginning with Exte", notXmFile.c_str(), 0, XMLOOP_SOURCE_FILE, "not an XM or MOD module"},
      {"missing file", missingFile.c_str(), 0, XMLOOP_SOURCE_FILE, std::strerror(ENOENT)},
      {"a folder", folder.c_str(), 0, XMLOOP_SOURCE_FILE, "is a directory"},
      {"missing resource", resource(124), reinterpret_cast<uintptr_t>(&table), XMLOOP_SOURCE_RESOURCE,
       "the program holds no song as resource 124"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    device.ClearLog();
    EXPECT_EQ(xmloop_start_playback(c.reference, c.second, c.flags), 0);
    EXPECT_EQ(std::string(xmloop_playback_error()).rfind(c.reason, 0), 0u) << xmloop_playback_error();
    EXPECT_TRUE(device.Log().empty());
    EXPECT_EQ(ProcessPlayer().feed.song, nullptr);
    EXPECT_EQ(xmloop_playback_position(nullptr, nullptr), 0);
  }
  std::remove(notXmFile.c_str());
}

// The frames a song gives before its end (its repeat count), and whether
// it ended there.
uint64_t FramesBeforeTheEnd(xmloop_song* song) {
  std::vector<int16_t> frames(4096 * 2);
  uint64_t total = 0;
  for (size_t got = 0; (got = xmloop_render(song, frames.data(), 4096)) != 0 && total < (uint64_t{1} << 26);) {
    total += got;
  }
  return total;
}

// A song's end counts once the device has played its last frame: not one
// frame before, whether the end was rendered into the first ring or into a
// block refilled later; a song without end never ends.
TEST_F(PublicPlayer, PlaybackEndsOnceTheDeviceHasPlayedTheSongsLastFrame) {
  const std::vector<uint8_t> bytes = test::PlayerSong();
  EXPECT_EQ(xmloop_playback_ended(), 0) << "nothing plays";
  const struct {
    const char* what;
    int order;
    int32_t repeats;
  } cases[] = {{"one pass: ends after two trips round the ring", 0, 0},
               {"from order 3: ends within the first ring", 3, 0},
               {"two passes", 0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto configured = [&] {
      xmloop_song* song = xmloop_open_memory(bytes.data(), bytes.size(), nullptr, nullptr, 0);
      EXPECT_NE(song, nullptr);
      if (c.order != 0) {
        EXPECT_EQ(xmloop_set_position_order_row(song, c.order, 0), 1);
      }
      xmloop_set_repeat_count(song, c.repeats);
      return song;
    };
    xmloop_song* reference = configured();
    const uint64_t end = FramesBeforeTheEnd(reference);
    xmloop_close(reference);
    ASSERT_GT(end, 0u);
    ASSERT_LT(end, uint64_t{1} << 24);
    ASSERT_EQ(xmloop_play_song(configured()), 1) << xmloop_playback_error();
    // Half a ring at a time, so that every block is rendered in turn.
    for (uint64_t at = 0; at + kRingBytes / 2 < end * 4; at += kRingBytes / 2) {
      device.SetPosition(static_cast<uint32_t>(at));
      ASSERT_TRUE(device.WaitUntilCaughtUp());
      ASSERT_EQ(xmloop_playback_ended(), 0) << "at byte " << at;
    }
    for (const auto& [played, ended] : {std::pair{end - 1, 0}, std::pair{end, 1}, std::pair{end + kRingFrames, 1}}) {
      device.SetPosition(static_cast<uint32_t>(played * 4));
      ASSERT_TRUE(device.WaitUntilCaughtUp());
      EXPECT_EQ(xmloop_playback_ended(), ended) << played << " frames played of " << end;
    }
    EXPECT_EQ(xmloop_stop_playback(), 1);
    EXPECT_EQ(xmloop_playback_ended(), 0) << "nothing plays";
  }

  ASSERT_EQ(xmloop_start_playback(bytes.data(), bytes.size(), XMLOOP_SOURCE_MEMORY), 1) << xmloop_playback_error();
  for (uint32_t at = kRingBytes / 2; at <= 4 * kRingBytes; at += kRingBytes / 2) {
    device.SetPosition(at);
    ASSERT_TRUE(device.WaitUntilCaughtUp());
  }
  EXPECT_EQ(xmloop_playback_ended(), 0) << "the song's endless loop";
}

// The public volume: only while a song plays, within its range.
TEST_F(PublicPlayer, TheVolumeIsSetWhileASongPlays) {
  const std::vector<uint8_t> song = test::PlayerSong();
  EXPECT_EQ(xmloop_set_playback_volume(-300), 0) << "nothing plays";
  ASSERT_EQ(xmloop_start_playback(song.data(), song.size(), XMLOOP_SOURCE_MEMORY), 1) << xmloop_playback_error();
  EXPECT_EQ(xmloop_set_playback_volume(XMLOOP_PLAYBACK_VOLUME_MIN - 1), 0);
  EXPECT_EQ(xmloop_set_playback_volume(100), 0);
  EXPECT_EQ(device.Volume(), kFullVolume);
  EXPECT_EQ(xmloop_set_playback_volume(XMLOOP_PLAYBACK_VOLUME_MIN), 1);
  EXPECT_EQ(device.Volume(), 66u);
  // The process-wide player keeps it for the next tests' songs otherwise.
  EXPECT_EQ(xmloop_set_playback_volume(0), 1);
  EXPECT_EQ(device.Volume(), kFullVolume);
}

TEST_F(PublicPlayer, TheLowByteOfTheFlagsSelectsAListedSourceOrNone) {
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
      {0x102, file.c_str(), 0},
      {0x101, song.data(), song.size()},
      {0x100, resource123, instance},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("flags " + std::to_string(c.flags));
    EXPECT_NE(xmloop_start_playback(c.reference, c.second, c.flags), 0) << xmloop_playback_error();
    EXPECT_STREQ(xmloop_playback_error(), "");
    EXPECT_NE(ProcessPlayer().feed.song, nullptr);
    EXPECT_EQ(xmloop_stop_playback(), 1);
  }
  // A kind the header does not list is refused: the bytes of a memory song
  // are never taken for a file name, nor a number for bytes.
  const struct {
    uint32_t flags;
    const void* reference;
  } unknown[] = {{0x3, song.data()}, {0x80, file.c_str()}, {0x81, resource123}, {0xFF, resource123}};
  for (const auto& c : unknown) {
    SCOPED_TRACE("flags " + std::to_string(c.flags));
    EXPECT_EQ(xmloop_start_playback(c.reference, song.size(), c.flags), 0);
    EXPECT_NE(std::string(xmloop_playback_error()).find("no source"), std::string::npos) << xmloop_playback_error();
    EXPECT_EQ(ProcessPlayer().feed.song, nullptr);
  }
  const struct {
    uint32_t flags;
    SongSource source;
  } decoded[] = {
      {0, SongSource::Resource},   {1, SongSource::Memory},      {2, SongSource::File},
      {3, SongSource::Unknown},    {128, SongSource::Unknown},   {129, SongSource::Unknown},
      {255, SongSource::Unknown}, {0x101, SongSource::Memory},  {0xFFFFFF00u, SongSource::Resource},
  };
  for (const auto& c : decoded) EXPECT_EQ(SourceOfFlags(c.flags), c.source) << "flags " << c.flags;
  std::remove(file.c_str());
}

// Whatever runs out, the song plays or the start says that memory ran out:
// the song's own blocks (loading), the ring (playing).
TEST_F(PublicPlayer, MemoryRunningOutIsARefusalInWords) {
  const std::vector<uint8_t> song = test::PlayerSong();
  const struct {
    size_t limit;
    const char* reason;  // "" plays
  } cases[] = {
      {size_t{4} << 10, "not enough memory to load the song"},
      {size_t{300} << 10, "not enough memory to play the song"},
      {size_t{1} << 20, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("allocations of " + std::to_string(c.limit) + " bytes and more fail");
    int result = 0;
    {
      const test::FailingAllocations failing(c.limit);
      result = xmloop_start_playback(song.data(), song.size(), XMLOOP_SOURCE_MEMORY);
    }
    EXPECT_EQ(result, c.reason[0] == '\0' ? 1 : 0);
    EXPECT_STREQ(xmloop_playback_error(), c.reason);
    EXPECT_EQ(ProcessPlayer().feed.song != nullptr, result != 0);
    xmloop_stop_playback();
  }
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
        if (xmloop_start_playback(song.data(), song.size(), XMLOOP_SOURCE_MEMORY) == 0) std::exit(3);
        device->WaitForFirstRead();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace xmloop
