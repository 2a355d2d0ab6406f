// The refill thread and the block step the player shares with it.
#pragma once

#include "player/Player.h"

namespace xmloop {

// RenderBlock on the player's song, then records the block's song position
// and counts it. On the StartPlayback caller before the thread exists, then
// on the thread alone.
void RenderPlayerBlock(Player& player);

// The thread body: re-renders each block the device has left until
// stopRequest is raised, then lowers threadRunning. The thread is counted in
// threadRunning before it is created, so this does not raise it.
void RefillThread(Player& player);

}  // namespace xmloop
