// PLACEHOLDER: replaced by the resource layer.
#include "platform/Resources.h"

namespace xmloop {
InstanceHandle GetModuleHandle() { return nullptr; }
// Every number and type counts as absent, whatever the instance, so a lookup ends here with null.
const ResourceEntry* FindResource(InstanceHandle, uint16_t, uint16_t) { return nullptr; }
uint32_t SizeofResource(InstanceHandle, const ResourceEntry*) { return 0; }
const void* LoadResource(InstanceHandle, const ResourceEntry*) { return nullptr; }
const uint8_t* LockResource(const void*) { return nullptr; }
// LoadResource hands out only null, so there is nothing to release.
void FreeResource(const void*) {}
}  // namespace xmloop
