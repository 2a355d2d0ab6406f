/*
 * Runs module bytes through the loader from a memory source, which is closed whether or not the
 * load succeeds; a failed load frees its Module through ModulePtr.
 */
#include "tests/support/LoadXm.h"

namespace xmloop::engine::test {

ModulePtr LoadXmBytes(const std::vector<uint8_t>& bytes, LoadError* error) {
  SourceState state{};
  state.sourceSize = static_cast<int32_t>(bytes.size());
  memorySource.open(state, bytes.data());
  const SourceReader reader{&memorySource, &state};
  ModulePtr module(AllocateModule());
  const bool loaded = LoadModule(*module, reader, error);
  memorySource.close(state);
  if (!loaded) return nullptr;
  return module;
}

}  // namespace xmloop::engine::test
