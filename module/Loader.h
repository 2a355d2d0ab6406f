// Reads a module from an open source into a zeroed Module: an XM, or (by
// its content, whatever its name) a ProTracker-family MOD (ModLoader.h).
#pragma once

#include "module/Module.h"
#include "module/ModuleSource.h"

namespace xmloop {

// Why a load failed, as one line a tool can print after the file name.
enum class LoadFailure : int32_t { None, NotXm, TooManyChannels, TooManySamples, NoMemory };
struct LoadError {
  LoadFailure failure;
  char reason[XMLOOP_REASON_SIZE];
};

// True when the Module is complete; false with a reason when the file is
// refused. A refused Module may be partly built: release it with FreeModule.
// Refused: a file that does not begin with "Exte" and is no MOD, an
// instrument of more than
// 16 samples, a song of more than 32 channels (and a load that runs out of
// memory). Any other damage is repaired so that the player can trust the
// Module without further checks.
bool LoadModule(Module& module, const SourceReader& reader, LoadError* error = nullptr);

}  // namespace xmloop
