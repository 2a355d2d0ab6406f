#include "player/RefillThread.h"

#include "system/System.h"

namespace xmloop {

void RenderPlayerBlock(Player& player) {
  const int32_t block = player.render.nextBlock;
  RenderBlock(player.engine, player.render);
  const SongPosition& position = player.engine.module->position;
  player.blockPositions[static_cast<size_t>(block)].store(PackPosition(position.order, position.row),
                                                          std::memory_order_relaxed);
  player.renderedBlocks.fetch_add(1, std::memory_order_release);
}

void RefillThread(Player& player) {
  // The device counts its bytes in 32 bits, which wrap after about 6 h 46 min;
  // 2^32 is not a multiple of the ring's length, so the block computed from
  // the raw count would jump there. Summing the unsigned differences of
  // successive readings gives a 64-bit count that goes on seamlessly.
  uint32_t lastReading = 0;  // the device counts from 0 when the ring is handed to it
  uint64_t played = 0;
  for (;;) {
    const uint32_t reading = player.device->BytesPlayed();
    played += static_cast<uint32_t>(reading - lastReading);
    lastReading = reading;
    player.playedBytes.store(played, std::memory_order_relaxed);
    const int32_t playing = BlockAtByte(played);
    for (;;) {
      SleepMilliseconds(2);
      if (player.render.nextBlock == playing) break;
      RenderPlayerBlock(player);
    }
    if (player.stopRequest.load(std::memory_order_acquire) != 0) break;
  }
  player.threadRunning.fetch_sub(1, std::memory_order_release);
}

}  // namespace xmloop
