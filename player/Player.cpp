#include "player/Player.h"

#include <cstdio>

#include "mixer/Voice.h"
#include "module/Module.h"
#include "platform/ResourceSource.h"
#include "player/RefillThread.h"
#include "system/System.h"

namespace xmloop {

namespace {

void SetReason(Player& player, const char* reason) {
  std::snprintf(player.lastError.reason, sizeof player.lastError.reason, "%s", reason);
}

// A song that will not play once the device is open: the device closes and
// the song goes; lastError says why.
int32_t RefuseSong(Player& player, Module* module) {
  player.device->Close();
  FreeModule(module);
  player.lastFailure = StartFailure::Load;
  return 0;
}

float* AlignedMixArea(void* buffer) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(buffer);
  return reinterpret_cast<float*>((address + 15) & ~uintptr_t{15});
}

void RunRefillThread(void* player) { RefillThread(*static_cast<Player*>(player)); }

// The thread is not joined: once it has lowered its count it touches nothing
// of ours any more.
void WaitForRefillThread(Player& player) {
  while (player.threadRunning.load(std::memory_order_acquire) != 0) {
    SleepMilliseconds(2);
  }
}

void ReleaseRing(Player& player) {
  FreeBlock(player.render.ring);
  FreeBlock(player.mixBuffer);
  player.render.ring = nullptr;
  player.render.mixArea = nullptr;
  player.mixBuffer = nullptr;
}

}  // namespace

Player& ProcessPlayer() {
  // Never destroyed: a program may end while the song plays (the window's
  // ways out end the process at once), and the refill thread must not find
  // its player torn down by static destructors.
  static Player* const player = new Player();
  return *player;
}

int32_t StartPlayback(Player& player, const void* reference, uintptr_t second, uint32_t flags) {
  StopPlayback(player);
  player.lastError.reason[0] = '\0';
  if (reference == nullptr) {
    player.lastFailure = StartFailure::NoReference;
    SetReason(player, "no module given");
    return 0;
  }

  player.source = SourceState{};
  player.source.sourceSize = static_cast<int32_t>(second);
  player.source.sourceHandle = reinterpret_cast<const void*>(second);
  player.activeSource = SelectSource(flags);

  if (player.device == nullptr || !player.device->Open(kDefaultOutputRate)) {
    player.lastFailure = StartFailure::Device;
    const char* why = player.device != nullptr ? player.device->LastError() : "none chosen";
    std::snprintf(player.lastError.reason, sizeof player.lastError.reason, "no audio output device (%s)",
                  why[0] != '\0' ? why : "it cannot be opened");
    return 0;
  }

  Module* module = AllocateModule();
  player.activeSource.open(player.source, reference);
  const SourceReader reader{&player.activeSource, &player.source};
  const bool loaded = LoadModule(*module, reader, &player.lastError);
  player.activeSource.close(player.source);
  if (!loaded) {
    if (player.lastError.reason[0] == '\0') SetReason(player, "not an XM module");
    return RefuseSong(player, module);
  }
  player.engine.module = module;
  player.engine.voiceMask = ~uint64_t{0};

  ResetVoices(player.engine.voices);
  ResetChannels(player.engine);
  ResetPosition(*module);
  if (player.prepare != nullptr && !player.prepare(player.engine, player.prepareContext, &player.lastError)) {
    player.engine.module = nullptr;
    return RefuseSong(player, module);
  }

  player.render.ring = static_cast<int16_t*>(AllocateZeroed(kRingBytes));

  player.mixBuffer = AllocateZeroed(kMixBufferBytes);
  player.render.mixArea = AlignedMixArea(player.mixBuffer);

  player.render.nextBlock = 0;
  player.playedBytes.store(0, std::memory_order_relaxed);
  player.renderedBlocks.store(0, std::memory_order_relaxed);
  do {
    RenderPlayerBlock(player);
  } while (player.render.nextBlock != 0);

  player.device->StartLooping(reinterpret_cast<const uint8_t*>(player.render.ring), kRingBytes);

  player.stopRequest.store(0, std::memory_order_release);
  // Counted before it exists, so that a stop right after this start waits
  // for the thread instead of releasing the ring under it.
  player.threadRunning.fetch_add(1, std::memory_order_acq_rel);
  if (!StartDetachedThread(RunRefillThread, &player)) {
    // Without a thread the ring would loop the same two seconds forever:
    // undo the start instead of reporting it as playing.
    player.threadRunning.fetch_sub(1, std::memory_order_acq_rel);
    StopPlayback(player);
    player.lastFailure = StartFailure::Thread;
    SetReason(player, "the refill thread cannot be started");
    return 0;
  }
  player.lastFailure = StartFailure::None;
  return 1;
}

int32_t StopPlayback(Player& player) {
  Module* module = player.engine.module;
  if (module == nullptr) return 0;

  // The thread renders through engine.module until it has ended: the
  // module is taken from the engine only after the wait.
  player.stopRequest.store(1, std::memory_order_release);
  WaitForRefillThread(player);
  player.engine.module = nullptr;

  player.render.nextBlock = 0;
  player.device->Stop();
  player.device->Close();
  ReleaseRing(player);
  FreeModule(module);
  return 1;
}

int32_t StartPlayback(const void* reference, uintptr_t second, uint32_t flags) {
  return StartPlayback(ProcessPlayer(), reference, second, flags);
}

int32_t StopPlayback() { return StopPlayback(ProcessPlayer()); }

HeardPosition CurrentHeardPosition(const Player& player) {
  HeardPosition heard{};
  heard.playedBytes = player.playedBytes.load(std::memory_order_relaxed);
  const uint32_t packed =
      player.blockPositions[static_cast<size_t>(BlockAtByte(heard.playedBytes))].load(std::memory_order_relaxed);
  heard.order = static_cast<int32_t>(packed >> 16);
  heard.row = static_cast<int32_t>(packed & 0xFFFFu);
  return heard;
}

}  // namespace xmloop
