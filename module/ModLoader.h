// Reads a ProTracker-family MOD from an open source into a zeroed Module.
#pragma once

#include "module/Loader.h"
#include "module/Module.h"
#include "module/ModuleSource.h"

namespace xmloop {

// As LoadModule, for a MOD: refused when the file has no MOD signature at
// byte 1080 (a 15-sample module has none) or more than 32 channels; a file
// cut short plays what it holds (see Module's cut fields).
bool LoadModModule(Module& module, const SourceReader& reader, LoadError* error);

}  // namespace xmloop
