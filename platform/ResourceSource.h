// The module source over the raw-data resources of an executable, and the
// choice of source by the player's flags.
#pragma once

#include <cstdint>

#include "module/ModuleSource.h"

namespace xmloop {

extern const ModuleSource resourceSource;

// The source the player's flags select: only the low byte counts; low byte
// minus one as a signed byte: negative resource, zero memory, positive file.
const ModuleSource& SelectSource(uint32_t flags);

}  // namespace xmloop
