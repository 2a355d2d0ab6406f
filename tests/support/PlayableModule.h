// What the player relies on in a loaded Module, checked field by field: the
// loader's promise that replay and mixer need no defensive branches. Shared
// by the loader tests and the fuzz target (standard library only).
#pragma once

#include <cstddef>
#include <string>

#include "module/Module.h"

namespace xmloop::test {

// "" when the Module is safe to play; otherwise the first broken promise.
// fileSize bounds the sample memory: every frame must come from a file byte.
// Reads every cell and each sample's slack, so that a sanitizer sees a block
// that is too short.
std::string FindUnplayable(const Module& module, size_t fileSize);

}  // namespace xmloop::test
