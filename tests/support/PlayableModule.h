// The checker of the loader's contract (the list at the top of
// module/Module.h), promise by promise: what replay and mixer trust instead
// of testing again. Shared by the loader tests and the fuzz targets
// (standard library only).
#pragma once

#include <cstddef>
#include <string>

#include "module/Module.h"

namespace xmloop::engine::test {

// "" when the Module is safe to play; otherwise the first broken promise.
// fileSize bounds the sample memory: every frame must come from a file byte.
// Reads every cell and each sample's slack, so that a sanitizer sees a block
// that is too short.
std::string FindUnplayable(const Module& module, size_t fileSize);

}  // namespace xmloop::engine::test
