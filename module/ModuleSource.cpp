// PLACEHOLDER: replaced by the module-source implementation.
#include "module/ModuleSource.h"

namespace xmloop {
namespace {
void NoOpen(SourceState&, const void*) {}
void NoClose(SourceState&) {}
int32_t NoRead(SourceState&, void*, int32_t) { return 0; }
int32_t NoSeek(SourceState&, int32_t, int32_t) { return 0; }
}  // namespace
const ModuleSource memorySource{NoOpen, NoClose, NoRead, NoSeek};
const ModuleSource resourceSource{NoOpen, NoClose, NoRead, NoSeek};
const ModuleSource fileSource{NoOpen, NoClose, NoRead, NoSeek};
const ModuleSource& SelectSource(uint32_t flags) {
  const int8_t selector = static_cast<int8_t>(static_cast<uint8_t>(flags) - 1);
  if (selector < 0) return resourceSource;
  if (selector == 0) return memorySource;
  return fileSource;
}
}  // namespace xmloop
