// Resources embedded in our own executable: a table of entries by number and
// type, with the find, size, load, data and release operations the player
// and the window program use. The CMake function xmloop_embed_resources() builds
// a table from files and links it into a target.
//
// On Windows the executable's own resources (compiled by windres) stand
// behind the same operations (platform/windows/Resources.cpp): the handles
// are then the system's module, resource and loaded-resource handles, carried
// in these pointer types, and the records have no fields anyone may read.
#pragma once

#include <cstdint>

namespace xmloop::engine {

constexpr uint16_t kResourceTypeBitmap = 2;
constexpr uint16_t kResourceTypeIcon = 14;  // icon group
constexpr uint16_t kResourceTypeDialog = 5;
constexpr uint16_t kResourceTypeRawData = 10;

#ifdef _WIN32
struct ResourceEntry;
struct ResourceTable;
#else
struct ResourceEntry {
  uint16_t id;
  uint16_t type;
  const uint8_t* data;
  uint32_t size;
};

struct ResourceTable {
  const ResourceEntry* entries;
  uint32_t count;
};
#endif

// What names a resource table: the "instance" of an executable module.
using InstanceHandle = const ResourceTable*;

// The table linked into this executable by xmloop_embed_resources(), or an
// empty table when the program embeds nothing.
InstanceHandle ProgramResources();

// Null when the instance has no resource of that number and type.
const ResourceEntry* FindResourceEntry(InstanceHandle instance, uint16_t id, uint16_t type);
// 0 for a null resource.
uint32_t ResourceSize(InstanceHandle instance, const ResourceEntry* resource);
// The loaded resource (here the entry itself); null for a null resource.
const void* LoadResourceEntry(InstanceHandle instance, const ResourceEntry* resource);
// The first byte of a loaded resource; null for null.
const uint8_t* ResourceData(const void* loaded);
// Nothing to release for embedded data; kept so callers pair load and free.
void ReleaseResource(const void* loaded);

// The bytes of a resource (find, load, data and size in one), or false when
// the instance has none of that number and type.
bool ResourceBytes(InstanceHandle instance, uint16_t id, uint16_t type, const uint8_t** data, uint32_t* size);

}  // namespace xmloop::engine
