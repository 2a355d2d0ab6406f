// Where the bytes of a module come from: memory (a file, a stream or a
// resource is read whole first). The loader only reads and seeks.
#pragma once

#include <cstdint>

namespace xmloop {

// State shared by the source operations while one module is being loaded.
struct SourceState {
  int32_t sourceSize;        // the module's size in bytes
  int32_t sourcePosition;    // current position
  const uint8_t* sourceData; // the module's first byte
};

// The four operations of a source, in this order. Positions are worked out
// in 64 bits: a seek that would land before the start lands on the end
// instead, one beyond the end on the end, so a damaged module's sizes can
// never make a read touch memory outside it. Reads of 0 or fewer bytes
// deliver nothing.
struct ModuleSource {
  void (*open)(SourceState& state, const void* reference);
  void (*close)(SourceState& state);
  int32_t (*read)(SourceState& state, void* destination, int32_t count);
  int32_t (*seek)(SourceState& state, int32_t offset, int32_t mode);  // mode 0: from start
};

extern const ModuleSource memorySource;

// An opened source as the loader sees it.
struct SourceReader {
  const ModuleSource* source;
  SourceState* state;
  int32_t Read(void* destination, int32_t count) const { return source->read(*state, destination, count); }
  int32_t Seek(int32_t offset, int32_t mode) const { return source->seek(*state, offset, mode); }
};

}  // namespace xmloop
