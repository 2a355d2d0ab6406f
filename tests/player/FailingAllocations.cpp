#include "tests/player/FailingAllocations.h"

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>

namespace {

std::atomic<size_t> failFrom{std::numeric_limits<size_t>::max()};

void* Allocate(size_t size) {
  if (size >= failFrom.load(std::memory_order_relaxed)) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

namespace xmloop::test {

FailingAllocations::FailingAllocations(size_t fromBytes) { failFrom.store(fromBytes); }
FailingAllocations::~FailingAllocations() { failFrom.store(std::numeric_limits<size_t>::max()); }

}  // namespace xmloop::test

// The program's operator new, failing as asked.
void* operator new(size_t size) {
  if (void* block = Allocate(size)) return block;
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
void operator delete[](void* block, size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
