// Loads module bytes (an XM or a MOD, from the writers or a file) into a
// Module for a test.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "module/Loader.h"
#include "module/Module.h"

namespace xmloop::test {

struct ModuleDeleter {
  void operator()(Module* module) const { FreeModule(module); }
};
using ModulePtr = std::unique_ptr<Module, ModuleDeleter>;

// The loaded Module, or null with the loader's reason in *error.
ModulePtr LoadXmBytes(const std::vector<uint8_t>& bytes, LoadError* error = nullptr);

}  // namespace xmloop::test
