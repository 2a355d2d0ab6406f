// Reads an XM module from an open source into a zeroed Module.
#pragma once

#include "module/Module.h"
#include "module/ModuleSource.h"

namespace xmloop {

// Why a load failed, as one line a tool can print after the file name.
struct LoadError {
  char reason[200];
};

// True when the Module is complete; false with a reason when the file is
// refused. A refused Module may be partly built: release it with FreeModule.
bool LoadModule(Module& module, const SourceReader& reader, LoadError* error = nullptr);

}  // namespace xmloop
