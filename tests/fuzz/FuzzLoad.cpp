// Fuzz target: load a module from memory. An input must either load into a
// Module the player can trust or be refused with a reason; anything else
// (a sanitizer report, a broken promise of the loader) stops the run.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "module/Loader.h"
#include "module/Module.h"
#include "module/ModuleSource.h"
#include "tests/support/PlayableModule.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace xmloop::engine;
  if (size > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return 0;
  SourceState state{};
  state.sourceSize = static_cast<int32_t>(size);
  memorySource.open(state, data);
  const SourceReader reader{&memorySource, &state};
  Module* module = AllocateModule();
  LoadError error{};
  const bool loaded = LoadModule(*module, reader, &error);
  memorySource.close(state);
  if (loaded) {
    const std::string problem = test::FindUnplayable(*module, size);
    if (!problem.empty()) {
      std::fprintf(stderr, "loaded module is not playable: %s\n", problem.c_str());
      std::abort();
    }
  } else if (error.reason[0] == '\0') {
    std::fprintf(stderr, "load refused without a reason\n");
    std::abort();
  }
  FreeModule(module);
  return 0;
}
