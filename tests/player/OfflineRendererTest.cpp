// The offline renderer: the same frames as the player's ring, from memory or
// a file, and clear failures.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "player/OfflineRenderer.h"
#include "player/Player.h"
#include "tests/player/Songs.h"
#include "tests/player/TestDevice.h"
#include "tests/support/Corpus.h"

namespace xmloop {
namespace {

// Compares an offline renderer byte for byte with two references: the blocks a helper renders from
// the same song in memory, and the ring a player fills from the same file. Each comparison starts
// from a fresh renderer, because both sides must begin at the song's first block and advance
// together. Failed loads are checked for a reason and for leaving nothing to render.
constexpr size_t kBlockSamples = kBlockFrames * 2;

TEST(OfflineRenderer, FileAndMemoryGiveTheSameFrames) {
  const std::vector<uint8_t> song = test::PlayerSong();
  const std::string path = test::WriteTempFile("xmloop-offline", song);
  auto fromFile = std::make_unique<OfflineRenderer>();
  LoadError error{};
  ASSERT_TRUE(fromFile->LoadFile(path.c_str(), &error)) << error.reason;
  // Removed before the first block is rendered, so the frames must come without opening the path
  // again.
  std::remove(path.c_str());
  const std::vector<int16_t> fromMemory = test::OfflineBlocks(song, 250);
  for (size_t block = 0; block < 250; ++block) {
    const int16_t* frames = fromFile->RenderNext();
    // The offset counts samples, the length bytes: two for each int16_t.
    ASSERT_EQ(0, std::memcmp(frames, fromMemory.data() + block * kBlockSamples, kBlockSamples * 2)) << block;
  }
  // The index wraps with the ring of 100 blocks: 250 % 100 = 50.
  EXPECT_EQ(fromFile->nextBlock(), 50);
}

TEST(OfflineRenderer, FailedLoadsSayWhyAndHoldNoSong) {
  auto renderer = std::make_unique<OfflineRenderer>();
  LoadError error{};
  std::vector<uint8_t> song = test::PlayerSong();
  // A good load comes first, so the null checks below show that a failed load also drops the song
  // held before.
  ASSERT_TRUE(renderer->LoadMemory(song.data(), static_cast<int32_t>(song.size()), &error)) << error.reason;

  const std::string missing = test::WriteTempFile("xmloop-offline", {}) + "-missing";
  EXPECT_FALSE(renderer->LoadFile(missing.c_str(), &error));
  EXPECT_STREQ(error.reason, std::strerror(ENOENT));
  EXPECT_EQ(renderer->module(), nullptr);
  EXPECT_EQ(renderer->RenderNext(), nullptr);

  // Spoils the signature's fourth byte: "Exte" becomes "ExtX".
  song[3] = 'X';
  EXPECT_FALSE(renderer->LoadMemory(song.data(), static_cast<int32_t>(song.size()), &error));
  EXPECT_NE(error.reason[0], '\0');
  EXPECT_EQ(renderer->module(), nullptr);
}

// Real songs through the file source: the ring the player renders at start is
// the offline renderer's first 100 blocks.
TEST(OfflineRenderer, MatchesThePlayersRingForEveryCorpusSong) {
  XMLOOP_REQUIRE_CORPUS();
  auto player = std::make_unique<Player>();
  test::TestDevice device;
  player->device = &device;
  for (const std::string& song : test::CorpusSongs()) {
    SCOPED_TRACE(song);
    auto renderer = std::make_unique<OfflineRenderer>();
    LoadError error{};
    ASSERT_TRUE(renderer->LoadFile(song.c_str(), &error)) << error.reason;
    ASSERT_NE(StartPlayback(*player, song.c_str(), 0, kSourceFile), 0) << player->lastError.reason;
    // The device's position is not moved here, so no block is left behind and refilled while the
    // ring is compared.
    ASSERT_TRUE(device.WaitForFirstRead());
    for (int block = 0; block < kRingBlocks; ++block) {
      ASSERT_EQ(0, std::memcmp(renderer->RenderNext(), player->render.ring + block * kBlockSamples,
                               kBlockSamples * 2))
          << "block " << block;
    }
    EXPECT_EQ(StopPlayback(*player), 1);
  }
}

}  // namespace
}  // namespace xmloop
