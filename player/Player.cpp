#include "player/Player.h"

#include <cstdio>

#include "player/RefillThread.h"
#include "system/System.h"

namespace xmloop {

namespace {

// A start that fails: the song goes at once, the player holds nothing, and
// reason says why.
int32_t Refuse(Player& player, SongFeed& feed, StartFailure failure, const char* reason) {
  if (feed.song != nullptr && feed.release != nullptr) feed.release(feed.song);
  feed = SongFeed{};
  player.lastFailure = failure;
  std::snprintf(player.reason, sizeof player.reason, "%s", reason);
  return 0;
}

void RunRefillThread(void* player) { RefillThread(*static_cast<Player*>(player)); }

// The thread is not joined: once it has lowered its count it touches nothing
// of ours any more.
void WaitForRefillThread(Player& player) {
  while (player.threadRunning.load(std::memory_order_acquire) != 0) SleepMilliseconds(2);
}

void ReleaseRing(Player& player) {
  FreeBlock(player.ring);
  player.ring = nullptr;
  player.nextBlock = 0;
}

// Counted before it exists, so that a stop right after this start waits for
// the thread instead of releasing the ring under it. Without a thread the
// ring would loop the same two seconds forever: a thread that cannot be
// made undoes the start.
int32_t StartRefillThread(Player& player) {
  player.stopRequest.store(0, std::memory_order_release);
  player.threadRunning.fetch_add(1, std::memory_order_acq_rel);
  if (StartDetachedThread(RunRefillThread, &player)) return 1;
  player.threadRunning.fetch_sub(1, std::memory_order_acq_rel);
  StopPlayback(player);
  SongFeed none{};
  return Refuse(player, none, StartFailure::Thread, "the refill thread cannot be started");
}

}  // namespace

int32_t StartPlayback(Player& player, SongFeed feed) {
  StopPlayback(player);
  player.reason[0] = '\0';
  if (feed.song == nullptr) return Refuse(player, feed, StartFailure::NoSong, "no song given");

  if (player.device == nullptr || !player.device->Open(feed.framesPerSecond)) {
    char reason[XMLOOP_REASON_SIZE];
    const char* why = player.device != nullptr ? player.device->LastError() : "none chosen";
    std::snprintf(reason, sizeof reason, "no audio output device (%s)", why[0] != '\0' ? why : "it cannot be opened");
    return Refuse(player, feed, StartFailure::Device, reason);
  }
  // An open device plays at its full volume.
  if (player.volume != kFullVolume) player.device->SetVolume(player.volume);
  player.ring = static_cast<int16_t*>(AllocateZeroed(kRingBytes));
  if (player.ring == nullptr) {
    player.device->Close();
    return Refuse(player, feed, StartFailure::NoMemory, "not enough memory to play the song");
  }

  player.feed = feed;
  player.nextBlock = 0;
  player.lastReading = 0;  // the device counts from 0 when the ring is handed to it
  player.played = 0;
  player.playedBytes.store(0, std::memory_order_relaxed);
  player.renderedBlocks.store(0, std::memory_order_relaxed);
  player.endFrame.store(kNoEnd, std::memory_order_relaxed);
  do {
    RenderPlayerBlock(player);
  } while (player.nextBlock != 0);

  if (!player.device->StartLooping(reinterpret_cast<const uint8_t*>(player.ring), kRingBytes)) {
    char reason[XMLOOP_REASON_SIZE];
    const char* why = player.device->LastError();
    std::snprintf(reason, sizeof reason, "the audio output device does not play (%s)",
                  why[0] != '\0' ? why : "it refuses the ring");
    player.device->Close();
    ReleaseRing(player);
    SongFeed playing = player.feed;
    player.feed = SongFeed{};
    return Refuse(player, playing, StartFailure::Device, reason);
  }
  if (StartRefillThread(player) == 0) return 0;
  player.lastFailure = StartFailure::None;
  return 1;
}

int32_t StopPlayback(Player& player) {
  if (player.feed.song == nullptr) return 0;

  // The thread renders through the feed until it has ended: the song is
  // released only after the wait.
  player.stopRequest.store(1, std::memory_order_release);
  WaitForRefillThread(player);

  player.device->Stop();
  player.device->Close();
  ReleaseRing(player);
  if (player.feed.release != nullptr) player.feed.release(player.feed.song);
  player.feed = SongFeed{};
  return 1;
}

bool HoldPlayback(Player& player, bool held) {
  return player.feed.song != nullptr && player.device->Hold(held);
}

bool MoveWhilePlaying(Player& player, bool (*move)(void* song, const void* where), const void* where) {
  if (player.feed.song == nullptr) return false;
  // The song is the refill thread's while it runs: it is stopped first.
  player.stopRequest.store(1, std::memory_order_release);
  WaitForRefillThread(player);
  const bool moved = move(player.feed.song, where);
  if (moved) {
    // The device played on while the song moved: where it is now decides
    // which blocks are its own.
    UpdatePlayedBytes(player);
    const uint64_t playing = player.played / kDeviceBytesPerFrame / kRingBlockFrames;
    const uint64_t first = playing + 2;
    player.nextBlock = static_cast<int32_t>(first % kRingBlocks);
    player.renderedBlocks.store(first, std::memory_order_relaxed);
    player.endFrame.store(kNoEnd, std::memory_order_release);
  }
  // The thread renders from nextBlock up to the block being played, as
  // after any other pass of its loop.
  if (StartRefillThread(player) == 0) return false;
  return moved;
}

int32_t SetPlaybackVolume(Player& player, int32_t millibel) {
  if (player.feed.song == nullptr || millibel < XMLOOP_PLAYBACK_VOLUME_MIN || millibel > 0) return 0;
  const uint32_t volume = VolumeOfMillibel(millibel);
  if (!player.device->SetVolume(volume)) return 0;
  player.volume = volume;
  return 1;
}

bool PlaybackEnded(const Player& player) {
  const uint64_t end = player.endFrame.load(std::memory_order_acquire);
  return end != kNoEnd && player.playedBytes.load(std::memory_order_relaxed) / kDeviceBytesPerFrame >= end;
}

HeardPosition CurrentHeardPosition(const Player& player) {
  HeardPosition heard{};
  heard.playedBytes = player.playedBytes.load(std::memory_order_relaxed);
  const uint32_t packed =
      player.blockPositions[static_cast<size_t>(BlockAtByte(heard.playedBytes))].load(std::memory_order_relaxed);
  heard.order = static_cast<int32_t>(packed >> 16);
  heard.row = static_cast<int32_t>(packed & 0xFFFFu);
  // Within a block the song moves on frame by frame, up to its end.
  const size_t block = static_cast<size_t>(BlockAtByte(heard.playedBytes));
  const uint64_t into = heard.playedBytes / kDeviceBytesPerFrame % kRingBlockFrames;
  const uint32_t songFrames = player.blockSongFrames[block].load(std::memory_order_relaxed);
  heard.frame = player.blockFrames[block].load(std::memory_order_relaxed) + (into < songFrames ? into : songFrames);
  return heard;
}

}  // namespace xmloop
