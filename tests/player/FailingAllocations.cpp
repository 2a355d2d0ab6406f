/*
 * Replaces the global operator new and delete and wraps calloc, so that requests from a chosen
 * size on fail. All allocating paths compare their size with one shared atomic limit, which a
 * FailingAllocations object lowers while it lives. Blocks come from malloc or posix_memalign, so
 * every form of delete can hand them to free.
 */
#include "tests/player/FailingAllocations.h"

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>

namespace {

// The largest size_t means that practically nothing fails.
std::atomic<size_t> failFrom{std::numeric_limits<size_t>::max()};

// With a limit of 1000, 999 bytes succeed and 1000 fail. Zero becomes one byte, because malloc(0)
// may return null, which would look like a failure.
void* Allocate(size_t size) {
  if (size >= failFrom.load(std::memory_order_relaxed)) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

void* AllocateAligned(size_t size, std::align_val_t alignment) {
  if (size >= failFrom.load(std::memory_order_relaxed)) return nullptr;
  void* block = nullptr;
  // posix_memalign refuses alignments smaller than a pointer, so those are raised to its size.
  const size_t align = std::max(static_cast<size_t>(alignment), sizeof(void*));
  return posix_memalign(&block, align, size == 0 ? 1 : size) == 0 ? block : nullptr;
}

}  // namespace

extern "C" void* __real_calloc(size_t count, size_t size);
extern "C" void* __wrap_calloc(size_t count, size_t size) {
  // The product could wrap to a small number and slip under the limit, so overflow is found by
  // division first. Such a request goes on to the real calloc, which refuses it.
  const bool overflows = size != 0 && count > std::numeric_limits<size_t>::max() / size;
  if (!overflows && count * size >= failFrom.load(std::memory_order_relaxed)) return nullptr;
  return __real_calloc(count, size);
}

namespace xmloop::engine::test {

FailingAllocations::FailingAllocations(size_t fromBytes) { failFrom.store(fromBytes); }
// This restores the default, not the previous limit, so instances must not be nested.
FailingAllocations::~FailingAllocations() { failFrom.store(std::numeric_limits<size_t>::max()); }

}  // namespace xmloop::engine::test

// The program's operator new, failing as asked.
void* operator new(size_t size) {
  if (void* block = Allocate(size)) return block;
  throw std::bad_alloc();
}
// Forwarding keeps the throw of bad_alloc in one place.
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
void operator delete[](void* block, size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

// Over-aligned types (a song's mixing block) come through these.
void* operator new(size_t size, std::align_val_t alignment) {
  if (void* block = AllocateAligned(size, alignment)) return block;
  throw std::bad_alloc();
}
void* operator new[](size_t size, std::align_val_t alignment) { return operator new(size, alignment); }
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AllocateAligned(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AllocateAligned(size, alignment);
}
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { std::free(block); }
