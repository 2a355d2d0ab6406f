#include "platform/ResourceSource.h"

#include <limits>

#include "platform/Resources.h"

namespace xmloop {
namespace {

constexpr int64_t kMaxPosition = std::numeric_limits<int32_t>::max();

void ResourceOpen(SourceState& state, const void* reference) {
  const InstanceHandle instance = static_cast<InstanceHandle>(state.sourceHandle);
  // Our tables hold resources by number only; a reference beyond 16 bits
  // would be a resource name, which no table has.
  const uintptr_t number = reinterpret_cast<uintptr_t>(reference);
  const ResourceEntry* found =
      number <= 0xFFFF ? FindResourceEntry(instance, static_cast<uint16_t>(number), kResourceTypeRawData) : nullptr;
  const uint32_t size = ResourceSize(instance, found);
  state.sourceSize = size > kMaxPosition ? static_cast<int32_t>(kMaxPosition) : static_cast<int32_t>(size);
  const void* loaded = LoadResourceEntry(instance, found);
  state.sourceHandle = loaded;
  state.sourceData = ResourceData(loaded);
  state.sourcePosition = 0;
}

void ResourceClose(SourceState& state) { ReleaseResource(state.sourceHandle); }

// A locked resource is bytes in memory: read and seek as the memory source.
int32_t ResourceRead(SourceState& state, void* destination, int32_t count) {
  return memorySource.read(state, destination, count);
}

int32_t ResourceSeek(SourceState& state, int32_t offset, int32_t mode) {
  return memorySource.seek(state, offset, mode);
}

}  // namespace

const ModuleSource resourceSource{ResourceOpen, ResourceClose, ResourceRead, ResourceSeek};

bool ResourceBytes(InstanceHandle instance, uint16_t id, uint16_t type, const uint8_t** data, uint32_t* size) {
  const ResourceEntry* entry = FindResourceEntry(instance, id, type);
  if (entry == nullptr) return false;
  *data = ResourceData(LoadResourceEntry(instance, entry));
  *size = ResourceSize(instance, entry);
  return *data != nullptr;
}

}  // namespace xmloop
