/*
 * Loads a song from a block of memory and puts an engine back at the start of its song. Loading
 * opens a source over the caller's bytes, runs the module loader through it and closes it before
 * looking at the result, so success and failure share one clean-up path.
 */
#include "song/Render.h"

#include <cstdio>
#include <limits>

#include "mixer/Voice.h"
#include "module/Module.h"
#include "module/ModuleSource.h"

namespace xmloop {

Module* LoadSong(const uint8_t* data, size_t size, LoadError* error) {
  LoadError local{};
  LoadError& why = error != nullptr ? *error : local;
  // Clearing first means the fallbacks at the end fill in only what this load left unsaid, not a
  // failure kept from an earlier call.
  why = LoadError{};
  // The sources count in 32 bits; the song interface refuses larger files
  // long before this.
  const int32_t length = size > static_cast<size_t>(std::numeric_limits<int32_t>::max())
                             ? std::numeric_limits<int32_t>::max()
                             : static_cast<int32_t>(size);
  Module* module = AllocateModule();
  if (module == nullptr) {
    why.failure = LoadFailure::NoMemory;
    std::snprintf(why.reason, sizeof why.reason, "not enough memory to load the song");
    return nullptr;
  }
  SourceState state{};
  state.sourceSize = length;
  memorySource.open(state, data);
  const bool loaded = LoadModule(*module, SourceReader{&memorySource, &state}, &why);
  memorySource.close(state);
  if (loaded) return module;
  // A refused load may have filled part of the module, so it is freed whole.
  FreeModule(module);
  if (why.failure == LoadFailure::None) why.failure = LoadFailure::NotXm;
  if (why.reason[0] == '\0') std::snprintf(why.reason, sizeof why.reason, "not an XM module");
  return nullptr;
}

void ResetSong(Engine& engine) {
  engine.module->position = SongPosition{};
  ResetVoices(engine.voices);
  ResetChannels(engine);
  ResetPosition(*engine.module);
}

}  // namespace xmloop
