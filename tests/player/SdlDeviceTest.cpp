// The SDL device through SDL's dummy driver (no sound) and its disk driver
// (writes what the device received to a file), in compressed time: both take
// their buffers twice as fast as a sound card would.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "platform/SdlAudio.h"
#include "player/Player.h"
#include "tests/player/Songs.h"
#include "tests/support/CompressedTime.h"
#include "tests/support/Corpus.h"

namespace xmloop::engine {
namespace {

constexpr size_t kBlockSamples = kRingBlockFrames * 2;
// Twice as fast as real time: the refill thread keeps its lead on a busy machine too.
constexpr long kTimeScale = 2;

// Every test here plays in compressed time, and the next test program's
// tests in real time again.
class SdlDevice : public ::testing::Test {
 protected:
  SdlDevice() { xmloop_test_compress_time(kTimeScale); }
  ~SdlDevice() override { xmloop_test_compress_time(1); }
};

// Waits until the device has played at least `bytes`; false after 60 s of
// the device's time.
bool WaitForPlayed(const Player& player, uint64_t bytes) {
  for (int i = 0; i < 6000; ++i) {
    if (CurrentHeardPosition(player).playedBytes >= bytes) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST_F(SdlDevice, DummyDriverPlaysPastTheRingAndStops) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  SdlAudioDevice device;
  auto player = std::make_unique<Player>();
  player->device = &device;
  const std::vector<uint8_t> song = test::PlayerSong();
  ASSERT_NE(StartPlayback(*player, test::FeedOf(song)), 0) << player->reason;
  // Past the ring's two seconds: blocks were refilled behind the device.
  EXPECT_TRUE(WaitForPlayed(*player, kRingBytes + 100 * 4));
  EXPECT_GT(player->renderedBlocks.load(), 100u);
  EXPECT_EQ(StopPlayback(*player), 1);
  EXPECT_EQ(device.BytesPlayed(), 0u);
}

// Frames of silence at the start of a byte stream.
size_t LeadingZeroBytes(const uint8_t* bytes, size_t size) {
  size_t zeros = 0;
  while (zeros + 4 <= size && std::memcmp(bytes + zeros, "\0\0\0\0", 4) == 0) zeros += 4;
  return zeros;
}

// SDL's audio thread writes silence while the device waits paused, both
// before the ring is handed to it and after Reset: the file holds what the
// callback delivered between some silence before and some after.
TEST_F(SdlDevice, DiskDriverReceivesExactlyTheOfflineRender) {
  const std::string path = test::WriteTempFile("xmloop-disk-audio", {});
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
  SdlAudioDevice device;
  auto player = std::make_unique<Player>();
  player->device = &device;
  const std::vector<uint8_t> song = test::PlayerSong();
  ASSERT_NE(StartPlayback(*player, test::FeedOf(song)), 0) << player->reason;
  // Half a ring past its end, so that re-rendered blocks were received too.
  ASSERT_TRUE(WaitForPlayed(*player, kRingBytes * 3 / 2));
  const uint32_t delivered = device.BytesPlayed();
  ASSERT_EQ(StopPlayback(*player), 1);

  const std::vector<uint8_t> received = test::ReadFileBytes(path);
  std::remove(path.c_str());
  const size_t blocks = received.size() / (kBlockSamples * 2) + 1;
  const std::vector<int16_t> offlineSamples = test::RenderedBlocks(song, static_cast<int>(blocks));
  // The device takes the machine's byte order, and so does the file.
  const uint8_t* offline = reinterpret_cast<const uint8_t*>(offlineSamples.data());
  const size_t offlineSize = offlineSamples.size() * 2;

  const size_t fileStart = LeadingZeroBytes(received.data(), received.size());
  const size_t songStart = LeadingZeroBytes(offline, offlineSize);
  ASSERT_LT(songStart, offlineSize) << "the song is silent";
  ASSERT_GE(received.size() - fileStart, delivered - songStart);
  size_t same = 0;
  const size_t most = std::min(received.size() - fileStart, offlineSize - songStart);
  while (same < most && received[fileStart + same] == offline[songStart + same]) ++same;
  same -= same % 4;
  EXPECT_GE(same, delivered - songStart) << "the file parts from the offline render at byte " << same;
  for (size_t i = fileStart + same; i < received.size(); ++i) {
    ASSERT_EQ(received[i], 0) << "neither the song nor silence at byte " << i;
  }
}

// A volume set while the song plays: the device received the offline
// render up to about the moment it was set, and from there on the offline
// render scaled, sample by sample.
TEST_F(SdlDevice, DiskDriverReceivesTheRenderAtTheVolumeFromWhenItIsSet) {
  const std::string path = test::WriteTempFile("xmloop-disk-audio", {});
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
  SdlAudioDevice device;
  auto player = std::make_unique<Player>();
  player->device = &device;
  const std::vector<uint8_t> song = test::PlayerSong();
  ASSERT_NE(StartPlayback(*player, test::FeedOf(song)), 0) << player->reason;
  ASSERT_TRUE(WaitForPlayed(*player, kRingBytes / 4));
  ASSERT_EQ(SetPlaybackVolume(*player, -600), 1);
  const uint32_t atSet = device.BytesPlayed();
  ASSERT_TRUE(WaitForPlayed(*player, uint64_t{atSet} + kRingBytes));
  const uint32_t delivered = device.BytesPlayed();
  ASSERT_EQ(StopPlayback(*player), 1);

  const std::vector<uint8_t> received = test::ReadFileBytes(path);
  std::remove(path.c_str());
  const std::vector<int16_t> offline = test::RenderedBlocks(song, static_cast<int>(delivered / kRingBlockFrames / 4 + 2));
  const size_t songStart = LeadingZeroBytes(reinterpret_cast<const uint8_t*>(offline.data()), offline.size() * 2);
  const size_t fileStart = LeadingZeroBytes(received.data(), received.size());
  ASSERT_LT(songStart, kRingBytes / 4) << "the song is silent";
  ASSERT_GE(received.size() - fileStart, delivered - songStart);
  // Samples counted from the song's start; the file is little-endian, as
  // this machine.
  const auto receivedAt = [&](size_t sample) {
    int16_t value = 0;
    std::memcpy(&value, received.data() + fileStart + (sample - songStart / 2) * 2, 2);
    return value;
  };
  size_t split = songStart / 2;
  while (split < delivered / 2 && receivedAt(split) == offline[split]) ++split;
  EXPECT_GE(split * 2, kRingBytes / 4) << "played at the volume before it was set";
  // A callback that began before the volume was set copies at the old one.
  EXPECT_LE(split * 2, atSet + 16384u) << "the volume was not heard at once";
  for (size_t i = split; i < delivered / 2; ++i) {
    ASSERT_EQ(receivedAt(i), static_cast<int16_t>(std::floor(offline[i] * 32846.0 / 65536.0 + 0.5)))
        << "sample " << i << " of the song";
  }
}

TEST_F(SdlDevice, UnknownDriverFailsToOpenWithSdlsReason) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  SdlAudioDevice device;
  auto player = std::make_unique<Player>();
  player->device = &device;
  const std::vector<uint8_t> song = test::PlayerSong();
  EXPECT_EQ(StartPlayback(*player, test::FeedOf(song)), 0);
  EXPECT_EQ(player->lastFailure, StartFailure::Device);
  EXPECT_NE(std::strlen(device.LastError()), 0u);
  EXPECT_NE(std::strstr(player->reason, device.LastError()), nullptr) << player->reason;
  EXPECT_EQ(player->feed.song, nullptr);
}

}  // namespace
}  // namespace xmloop::engine
