// Where the bytes of a module come from: memory, a raw-data resource of an
// executable, or a file. The loader only reads and seeks.
#pragma once

#include <cstdint>

#include "system/System.h"

namespace xmloop {

// State shared by the source operations while one module is being loaded.
struct SourceState {
  int32_t sourceSize;        // memory and resource: the module's size in bytes
  int32_t sourcePosition;    // memory and resource: current position
  const uint8_t* sourceData; // memory and resource: the module's first byte
  const void* sourceHandle;  // resource: the instance, then the loaded resource
  SystemFile* file;          // file: the open file, or null
};

// The four operations of a source, in this order. Positions are worked out
// in 64 bits: a seek that would land before the start lands on the end
// instead, one beyond the end on the end, so a damaged module's sizes can
// never make a read touch memory outside it. The file source's seek clamps
// to the file's size the same way (open measures it into sourceSize). Reads
// of 0 or fewer bytes deliver nothing.
struct ModuleSource {
  void (*open)(SourceState& state, const void* reference);
  void (*close)(SourceState& state);
  int32_t (*read)(SourceState& state, void* destination, int32_t count);
  int32_t (*seek)(SourceState& state, int32_t offset, int32_t mode);  // mode 0: from start
};

// The resource source lives with the resources (platform/ResourceSource.h):
// the loader needs no resource table.
extern const ModuleSource memorySource;
extern const ModuleSource fileSource;

// An opened source as the loader sees it.
struct SourceReader {
  const ModuleSource* source;
  SourceState* state;
  int32_t Read(void* destination, int32_t count) const { return source->read(*state, destination, count); }
  int32_t Seek(int32_t offset, int32_t mode) const { return source->seek(*state, offset, mode); }
};

}  // namespace xmloop
