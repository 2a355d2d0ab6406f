// The player's interface: StartPlayback plays a module in an endless loop
// through an output device, kept supplied by a refill thread; StopPlayback
// stops it and releases everything.
#pragma once

#include <atomic>
#include <cstdint>

#include "module/Loader.h"
#include "module/ModuleSource.h"
#include "player/OutputDevice.h"
#include "player/Render.h"
#include "replay/Engine.h"

namespace xmloop {

// Flags of StartPlayback: only the low byte counts.
constexpr uint32_t kSourceResource = 0;
constexpr uint32_t kSourceMemory = 1;
constexpr uint32_t kSourceFile = 2;

struct Player {
  Engine engine;           // engine.module is the current module
  OutputDevice* device;    // chosen by the program; not owned
  WaveHeader ringHeader;
  void* mixBuffer;         // kMixBufferBytes, aligned to 16 for the area
  RenderState render;      // ring, mixing area, nextBlock
  std::atomic<int32_t> stopRequest;
  std::atomic<int32_t> threadRunning;
  ModuleSource activeSource;
  SourceState source;
  LoadError lastError;     // why the last StartPlayback failed, if it did
};

// The process-wide player; its device is set by the program before starting.
Player& ProcessPlayer();

// reference: pointer to bytes (memory), resource number (resource, cast to a
// pointer-sized integer) or file name (file); second: the memory module's
// length or the resource InstanceHandle. Not 0 when the song plays.
int32_t StartPlayback(Player& player, const void* reference, uintptr_t second, uint32_t flags);
// 1 when a song was stopped, 0 when nothing played.
int32_t StopPlayback(Player& player);

// The same on the process-wide player.
int32_t StartPlayback(const void* reference, uintptr_t second, uint32_t flags);
int32_t StopPlayback();

}  // namespace xmloop
