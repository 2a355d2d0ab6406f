// A resource's bytes in memory, for the openers that take a resource by
// number (the public interface, the window program's pictures and dialogs).
#include "platform/Resources.h"

namespace xmloop {

bool ResourceBytes(InstanceHandle instance, uint16_t id, uint16_t type, const uint8_t** data, uint32_t* size) {
  const ResourceEntry* entry = FindResourceEntry(instance, id, type);
  if (entry == nullptr) return false;
  *data = ResourceData(LoadResourceEntry(instance, entry));
  *size = ResourceSize(instance, entry);
  return *data != nullptr;
}

}  // namespace xmloop
