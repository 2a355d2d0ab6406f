#include "player/RefillThread.h"

#include <algorithm>

#include "system/System.h"

namespace xmloop {

void RenderPlayerBlock(Player& player) {
  const int32_t block = player.nextBlock;
  int16_t* const frames = player.ring + static_cast<size_t>(block) * kRingBlockFrames * 2;
  int32_t order = 0;
  int32_t row = 0;
  uint64_t frame = 0;
  player.feed.position(player.feed.song, &order, &row, &frame);
  const size_t rendered = player.feed.render(player.feed.song, frames, kRingBlockFrames);
  std::fill(frames + rendered * 2, frames + static_cast<size_t>(kRingBlockFrames) * 2, int16_t{0});
  // The song gives no more frames once it has ended: its end is where it
  // first gave fewer than asked for.
  if (rendered < static_cast<size_t>(kRingBlockFrames) && player.endFrame.load(std::memory_order_relaxed) == kNoEnd) {
    const uint64_t before = player.renderedBlocks.load(std::memory_order_relaxed) * kRingBlockFrames;
    player.endFrame.store(before + rendered, std::memory_order_release);
  }
  player.blockPositions[static_cast<size_t>(block)].store(PackPosition(order, row), std::memory_order_relaxed);
  player.blockFrames[static_cast<size_t>(block)].store(frame, std::memory_order_relaxed);
  player.blockSongFrames[static_cast<size_t>(block)].store(static_cast<uint32_t>(rendered), std::memory_order_relaxed);
  player.renderedBlocks.fetch_add(1, std::memory_order_release);
  player.nextBlock = block == kRingBlocks - 1 ? 0 : block + 1;
}

void UpdatePlayedBytes(Player& player) {
  // The device counts its bytes in 32 bits, which wrap after about 6 h 46 min;
  // 2^32 is not a multiple of the ring's length, so the block computed from
  // the raw count would jump there. Summing the unsigned differences of
  // successive readings gives a 64-bit count that goes on seamlessly.
  const uint32_t reading = player.device->BytesPlayed();
  player.played += static_cast<uint32_t>(reading - player.lastReading);
  player.lastReading = reading;
  player.playedBytes.store(player.played, std::memory_order_relaxed);
}

void RefillThread(Player& player) {
  for (;;) {
    UpdatePlayedBytes(player);
    const int32_t playing = BlockAtByte(player.played);
    for (;;) {
      SleepMilliseconds(2);
      if (player.nextBlock == playing) break;
      RenderPlayerBlock(player);
    }
    if (player.stopRequest.load(std::memory_order_acquire) != 0) break;
  }
  player.threadRunning.fetch_sub(1, std::memory_order_release);
}

}  // namespace xmloop
