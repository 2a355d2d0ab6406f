// A second engine instance that renders a song without a device or a thread:
// block after block from block 0, exactly the frames the device would get.
#pragma once

#include <cstdint>

#include "module/Loader.h"
#include "module/ModuleSource.h"
#include "player/Render.h"
#include "replay/Engine.h"

namespace xmloop {

class OfflineRenderer {
 public:
  OfflineRenderer();
  ~OfflineRenderer();
  OfflineRenderer(const OfflineRenderer&) = delete;
  OfflineRenderer& operator=(const OfflineRenderer&) = delete;

  // Loads a song and resets it as StartPlayback does; false with a reason
  // (a file that cannot be opened gives the system's reason). A renderer
  // that failed to load holds no song.
  bool LoadMemory(const uint8_t* data, int32_t size, LoadError* error);
  bool LoadFile(const char* path, LoadError* error);

  // Renders the next block; returns its 884 stereo frames (1,768 samples),
  // valid until the block comes round again 100 blocks later. Null when no
  // song is loaded. Allocates nothing.
  const int16_t* RenderNext();

  Engine& engine() { return engine_; }
  const Module* module() const { return engine_.module; }
  int32_t nextBlock() const { return render_.nextBlock; }

 private:
  bool Load(const ModuleSource& source, SourceState& state, const void* reference, LoadError* error);
  void Release();

  Engine engine_;
  RenderState render_;
  void* mixBuffer_;
};

}  // namespace xmloop
