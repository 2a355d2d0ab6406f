// An engine of its own for the tests and benchmarks that look inside while a
// song plays (the passes, the voices heard, the ticks): the song's frames
// block after block from its first frame, exactly as the song interface
// mixes them.
#pragma once

#include <cstdint>

#include "module/Loader.h"
#include "song/Render.h"
#include "replay/Engine.h"

namespace xmloop {

class OfflineRenderer {
 public:
  OfflineRenderer() = default;
  ~OfflineRenderer();
  OfflineRenderer(const OfflineRenderer&) = delete;
  OfflineRenderer& operator=(const OfflineRenderer&) = delete;

  // Loads a song and resets it as every start does; false with a reason (a
  // file that cannot be read gives the system's reason). A renderer that
  // failed to load holds no song.
  bool LoadMemory(const uint8_t* data, int32_t size, LoadError* error);
  bool LoadFile(const char* path, LoadError* error);

  // Renders the next block; returns its kBlockFrames stereo frames, valid
  // until the next call. Null when no song is loaded. Allocates nothing.
  const int16_t* RenderNext();

  Engine& engine() { return engine_; }
  const Module* module() const { return engine_.module; }

 private:
  void Release();

  Engine engine_{};
  alignas(64) float area_[kBlockFrames * 2] = {};
  int16_t block_[kBlockFrames * 2] = {};
};

// The length of the song's first pass from order 0, or maxFrames when it is
// not found within maxFrames (or the work limit): what the tests and the
// fuzz target compare a whole render against.
uint64_t MeasureSongFrames(const Module& module, uint64_t maxFrames);

}  // namespace xmloop
