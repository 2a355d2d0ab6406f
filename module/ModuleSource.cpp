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

// Memory source: the bytes are in memory (a resource source reads them the
// same way: it shares the read and seek below).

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

// File source: the system's file calls, reading only. Its seek clamps to the
// file's size like the memory seek, so "bytes left" means the same for every
// source.

void FileOpen(SourceState& state, const void* reference) {
  state.file = reference == nullptr ? nullptr : OpenFileForReading(static_cast<const char*>(reference));
  state.sourceSize = 0;
  if (state.file == nullptr) return;
  int64_t size = SeekInFile(state.file, 0, FileFrom::End);
  SeekInFile(state.file, 0, FileFrom::Start);
  if (size < 0) size = 0;
  state.sourceSize = size > kMaxPosition ? static_cast<int32_t>(kMaxPosition) : static_cast<int32_t>(size);
}

void FileClose(SourceState& state) {
  CloseFile(state.file);
  state.file = nullptr;
}

int32_t FileRead(SourceState& state, void* destination, int32_t count) {
  if (state.file == nullptr || count <= 0) return 0;
  return ReadFromFile(state.file, destination, count);
}

int32_t FileSeek(SourceState& state, int32_t offset, int32_t mode) {
  if (state.file == nullptr) return 0;
  int64_t target = offset;
  if (mode != 0) {
    const int64_t current = SeekInFile(state.file, 0, FileFrom::Current);
    target = (current < 0 ? state.sourceSize : current) + offset;
  }
  const int32_t position = ClampPosition(target, state.sourceSize);
  SeekInFile(state.file, position, FileFrom::Start);
  return position;
}

}  // namespace

const ModuleSource memorySource{MemoryOpen, MemoryClose, MemoryRead, MemorySeek};
const ModuleSource fileSource{FileOpen, FileClose, FileRead, FileSeek};

}  // namespace xmloop
