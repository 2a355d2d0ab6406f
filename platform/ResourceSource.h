// The module source over the raw-data resources of an executable.
#pragma once

#include <cstdint>

#include "module/ModuleSource.h"

namespace xmloop {

extern const ModuleSource resourceSource;

}  // namespace xmloop
