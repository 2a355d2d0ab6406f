// PLACEHOLDER: replaced by the XM loader.
#include "module/Loader.h"

#include <cstdio>

namespace xmloop {
bool LoadModule(Module&, const SourceReader&, LoadError* error) {
  if (error) std::snprintf(error->reason, sizeof error->reason, "the loader is not built yet");
  return false;
}
}  // namespace xmloop
