// The refill thread and the block step the player shares with it.
#pragma once

#include "player/Player.h"

namespace xmloop {

// Renders ring block nextBlock from the song (silence after the song's
// end), records the song position at the block's first frame and where the
// song ended, counts the block and advances nextBlock. On the StartPlayback caller before the thread exists, then on
// the thread alone. Allocates nothing.
void RenderPlayerBlock(Player& player);

// Reads the device's count of bytes played into the player's 64-bit count
// (playedBytes). On the refill thread, or while it is stopped.
void UpdatePlayedBytes(Player& player);

// The thread body: re-renders each block the device has left until
// stopRequest is raised, then lowers threadRunning. The thread is counted in
// threadRunning before it is created, so this does not raise it.
void RefillThread(Player& player);

}  // namespace xmloop
