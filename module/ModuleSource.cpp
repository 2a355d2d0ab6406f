#include "module/ModuleSource.h"

#include <cstring>
#include <limits>

namespace xmloop {
namespace {

constexpr int64_t kMaxPosition = std::numeric_limits<int32_t>::max();

// A position that would fall before the start lands on the end instead, so
// every later read delivers nothing; one beyond the end lands on the end.
int32_t ClampPosition(int64_t target, int32_t size) {
  if (target < 0 || target > size) return size;
  return static_cast<int32_t>(target);
}

int32_t SizeOf(const SourceState& state) {
  if (state.sourceData == nullptr || state.sourceSize < 0) return 0;
  return state.sourceSize;
}

// Memory source: the bytes are in memory.

void MemoryOpen(SourceState& state, const void* reference) {
  state.sourceData = static_cast<const uint8_t*>(reference);
}

void MemoryClose(SourceState&) {}

int32_t MemoryRead(SourceState& state, void* destination, int32_t count) {
  if (count <= 0) return 0;
  const int32_t size = SizeOf(state);
  const int64_t position = state.sourcePosition;
  int64_t copied = 0;
  if (position >= 0 && position < size) copied = size - position < count ? size - position : count;
  if (copied > 0) std::memcpy(destination, state.sourceData + position, static_cast<size_t>(copied));
  // The position moves by the full count, as far as a 32-bit position goes;
  // a negative one (set by someone else) already reads as the end.
  const int64_t next = (position < 0 ? size : position) + count;
  state.sourcePosition = static_cast<int32_t>(next > kMaxPosition ? kMaxPosition : next);
  return static_cast<int32_t>(copied);
}

int32_t MemorySeek(SourceState& state, int32_t offset, int32_t mode) {
  const int64_t target = mode == 0 ? int64_t{offset} : int64_t{state.sourcePosition} + offset;
  state.sourcePosition = ClampPosition(target, SizeOf(state));
  return state.sourcePosition;
}

}  // namespace

const ModuleSource memorySource{MemoryOpen, MemoryClose, MemoryRead, MemorySeek};

}  // namespace xmloop
