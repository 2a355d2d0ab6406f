// The ring player: StartPlayback plays a song through an output device in a
// looping ring, kept supplied by a refill thread; StopPlayback stops it and
// releases everything. The player knows neither where a song comes from nor
// which device plays it: the program that starts it hands it both.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "player/OutputDevice.h"
#include "player/Volume.h"
#include "xmloop/xmloop.h"

namespace xmloop {

// The ring: 100 blocks of 884 stereo frames of 16-bit samples, about two
// seconds at 44,100 frames per second.
constexpr int32_t kRingBlocks = 100;
constexpr int32_t kRingBlockFrames = 884;
constexpr int32_t kRingFrames = kRingBlocks * kRingBlockFrames;  // 88,400
constexpr uint32_t kRingBytes = kRingFrames * kDeviceBytesPerFrame;  // 353,600

// What the player plays: a song that renders its own frames. The player
// owns it from StartPlayback on and releases it when playing stops, or at
// once when the start fails.
struct SongFeed {
  void* song;  // null: no song
  // Writes the next count frames (left, right) and returns how many; fewer
  // once the song has ended. Allocates nothing.
  size_t (*render)(void* song, int16_t* frames, size_t count);
  // The order and row of the next frame to be rendered, and that frame
  // counted from the song's start (at its own rate).
  void (*position)(const void* song, int32_t* order, int32_t* row, uint64_t* frame);
  void (*release)(void* song);
  uint32_t framesPerSecond;
};

// Why the last StartPlayback returned 0.
enum class StartFailure : int32_t {
  None = 0,  // the song plays
  NoSong,    // none given: only the previous song stopped
  Device,    // the output device could not be opened or would not play
  NoMemory,  // the ring could not be allocated
  Thread,    // the refill thread could not be started
};

// endFrame while the song has not ended.
constexpr uint64_t kNoEnd = UINT64_MAX;

// Song position (order, row) packed into one word, as recorded per block.
constexpr uint32_t PackPosition(int32_t order, int32_t row) {
  return (static_cast<uint32_t>(order) & 0xFFFFu) << 16 | (static_cast<uint32_t>(row) & 0xFFFFu);
}

struct Player {
  OutputDevice* device;  // chosen by the program; not owned
  SongFeed feed;         // feed.song is the song that plays, null when none
  int16_t* ring;         // kRingFrames stereo frames; block b at ring + b * kRingBlockFrames * 2
  int32_t nextBlock;     // the block the refill thread renders next, 0..99
  // The refill thread's count of the bytes played: the device's last 32-bit
  // reading and the 64-bit sum of its steps. Kept here, not in the thread,
  // so that a thread started again after a move goes on counting.
  uint32_t lastReading;
  uint64_t played;
  std::atomic<int32_t> stopRequest;
  std::atomic<int32_t> threadRunning;
  char reason[XMLOOP_REASON_SIZE];  // why the last StartPlayback failed, if it did
  StartFailure lastFailure;
  // The volume the device plays at (player/Volume.h), kept from one song to
  // the next; set on the thread that starts and stops the player.
  uint32_t volume = kFullVolume;

  // Read by other threads while the song plays (a status display, tests):
  // the song position at the first frame of each ring block when it was
  // last rendered (PackPosition), the bytes the device has played as the refill
  // thread last saw them (64 bits: the device's 32-bit count wraps), and the
  // blocks rendered since the song started, the first 100 included: the
  // next block rendered is played from frame renderedBlocks * 884 of the
  // device's stream on (a move while playing skips blocks ahead).
  std::array<std::atomic<uint32_t>, kRingBlocks> blockPositions;
  // The song's frame at the first frame of each block, and the frames of the
  // song the block holds (fewer than a block once the song has ended).
  std::array<std::atomic<uint64_t>, kRingBlocks> blockFrames;
  std::array<std::atomic<uint32_t>, kRingBlocks> blockSongFrames;
  std::atomic<uint64_t> playedBytes;
  std::atomic<uint64_t> renderedBlocks;
  // Where the song ended, counted in frames from its first one: the first
  // frame it did not give (silence is played from there on); kNoEnd until
  // then.
  std::atomic<uint64_t> endFrame{kNoEnd};
};

// Stops the song that plays, then plays the fed one: renders the whole ring,
// hands it to the device and starts the refill thread. Not 0 when the song
// plays; 0 with lastFailure and reason otherwise. The player owns the song
// either way.
int32_t StartPlayback(Player& player, SongFeed feed);
// 1 when a song was stopped, 0 when nothing played.
int32_t StopPlayback(Player& player);

// Holds (true) or resumes (false) the song that plays, where it is. False
// when nothing plays or the device cannot hold.
bool HoldPlayback(Player& player, bool held);

// Moves the song that plays while the device goes on: the refill thread is
// stopped, move runs on the song (on the caller's thread, while the device
// plays on from the ring), and when it moved the song, the ring is rendered
// anew from two blocks after the one being played: the frames heard from
// there on are exactly those the moved song renders. The block being
// played and the next one are not touched, as the device may be reading
// them. False when nothing plays or move refused (the song is then where
// it was and the ring as it was).
bool MoveWhilePlaying(Player& player, bool (*move)(void* song, const void* where), const void* where);

// Has the device play the song at a volume from now on, and the songs after
// it: millibel XMLOOP_PLAYBACK_VOLUME_MIN..0 (0: as rendered). 1, or 0 (and
// nothing changes) when nothing plays, the value is out of range or the
// device cannot. The ring is not touched.
int32_t SetPlaybackVolume(Player& player, int32_t millibel);

// Whether the device has played the last frame the song gave before it
// ended. Safe to call from any thread while the song plays.
bool PlaybackEnded(const Player& player);

// The ring block that holds a byte position counted from the ring's start.
inline int32_t BlockAtByte(uint64_t bytes) {
  return static_cast<int32_t>((bytes / kDeviceBytesPerFrame) % static_cast<uint64_t>(kRingFrames) / kRingBlockFrames);
}

// What the listener hears now: the bytes played and the position recorded
// when the block being played was rendered (about two seconds earlier).
// Safe to call from any thread while the song plays.
struct HeardPosition {
  uint64_t playedBytes;
  int32_t order;
  int32_t row;
  uint64_t frame;  // the song's frame heard (at its rate), counted from its start
};
HeardPosition CurrentHeardPosition(const Player& player);

}  // namespace xmloop
