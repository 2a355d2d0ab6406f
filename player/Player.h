// The player's interface: StartPlayback plays a module in an endless loop
// through an output device, kept supplied by a refill thread; StopPlayback
// stops it and releases everything.
#pragma once

#include <array>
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

// Why the last StartPlayback returned 0.
enum class StartFailure : int32_t {
  None = 0,       // the song plays
  NoReference,    // a null module reference: only the previous song stopped
  Device,         // the output device could not be opened (device->LastError())
  Load,           // the module could not be loaded (lastError.reason)
  Thread,         // the refill thread could not be started
};

// Song position (order, row) packed into one word, as recorded per block.
constexpr uint32_t PackPosition(int32_t order, int32_t row) {
  return (static_cast<uint32_t>(order) & 0xFFFFu) << 16 | (static_cast<uint32_t>(row) & 0xFFFFu);
}

struct Player {
  Engine engine;           // engine.module is the current module
  OutputDevice* device;    // chosen by the program; not owned
  void* mixBuffer;         // kMixBufferBytes, aligned to 16 for the area
  RenderState render;      // ring, mixing area, nextBlock
  std::atomic<int32_t> stopRequest;
  std::atomic<int32_t> threadRunning;
  ModuleSource activeSource;
  SourceState source;
  LoadError lastError;     // why the last StartPlayback failed, if it did
  StartFailure lastFailure;
  // Run by StartPlayback on the caller's thread once the song is loaded and
  // reset, before the first block is rendered: a place to mute channels or
  // move the song on. False refuses the start, with a reason in *error.
  // Null: the song plays from its start, every channel heard.
  bool (*prepare)(Engine& engine, void* context, LoadError* error);
  void* prepareContext;

  // Read by other threads while the song plays (a status display, tests):
  // the song position at the end of each ring block when it was last
  // rendered (PackPosition), the bytes the device has played as the refill
  // thread last saw them (64 bits: the device's 32-bit count wraps), and the
  // blocks rendered since the song started, the first 100 included.
  std::array<std::atomic<uint32_t>, kRingBlocks> blockPositions;
  std::atomic<uint64_t> playedBytes;
  std::atomic<uint64_t> renderedBlocks;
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

// The ring block that holds a byte position counted from the ring's start.
inline int32_t BlockAtByte(uint64_t bytes) {
  return static_cast<int32_t>((bytes / 4) % static_cast<uint64_t>(kRingFrames) / kBlockFrames);
}

// What the listener hears now: the bytes played and the position recorded
// when the block being played was rendered (about two seconds earlier).
// Safe to call from any thread while the song plays.
struct HeardPosition {
  uint64_t playedBytes;
  int32_t order;
  int32_t row;
};
HeardPosition CurrentHeardPosition(const Player& player);

}  // namespace xmloop
