/*
 * Puts its own operator new and, where glibc allows, malloc and its relatives in front of the C
 * library's allocator. Each wrapper first passes through Note, which adds one to a shared counter
 * while a shared flag is on. A caller starts the count, runs the code it measures, then stops and
 * reads the total; allocations of every thread land in that one counter.
 */
#include "bench/AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define XMLOOP_COUNT_MALLOC 1
#else
#define XMLOOP_COUNT_MALLOC 0
#endif

namespace {

// Both are constant-initialised, so a malloc made during start-up, before any constructor has run,
// finds counting off.
std::atomic<bool> counting{false};
std::atomic<uint64_t> allocations{0};

// Runs inside malloc, so it must not allocate: that would call it again without end.
inline void Note() {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

namespace xmloop::engine::bench {

bool CountsMalloc() { return XMLOOP_COUNT_MALLOC != 0; }

bool CountsAllocations() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return false;
#else
  return true;
#endif
}

void StartCountingAllocations() {
  // Zeroed before the flag goes up, so the reset cannot wipe out an allocation already counted.
  allocations.store(0);
  counting.store(true);
}

uint64_t StopCountingAllocations() {
  // The total is exact only if the counted threads have finished allocating by now.
  counting.store(false);
  return allocations.load();
}

// Restarts the shared counter, so it must not be called in the middle of a count.
bool CounterSeesAllocations() {
  if (!CountsAllocations()) return false;
  StartCountingAllocations();
  char* viaNew = new char[16];
  void* viaMalloc = std::malloc(16);
  // Keep both calls from being folded away.
  asm volatile("" : : "r"(viaNew), "r"(viaMalloc) : "memory");
  std::free(viaMalloc);
  delete[] viaNew;
  const uint64_t seen = StopCountingAllocations();
  // At least, not exactly: other threads may allocate meanwhile.
  return seen >= (CountsMalloc() ? 2u : 1u);
}

}  // namespace xmloop::engine::bench

#if XMLOOP_COUNT_MALLOC
// glibc's own entry points, so that these wrappers can stand in for malloc.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);

void* malloc(size_t size) {
  Note();
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
  Note();
  return __libc_calloc(count, size);
}
void* realloc(void* block, size_t size) {
  // Counts one per call, even when the block stays in place.
  Note();
  return __libc_realloc(block, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
  Note();
  return __libc_memalign(alignment, size);
}
void* memalign(size_t alignment, size_t size) {
  Note();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** result, size_t alignment, size_t size) {
  Note();
  void* block = __libc_memalign(alignment, size);
  if (block == nullptr) return 12;  // ENOMEM
  *result = block;
  return 0;
}
}
#endif

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// operator new in all its forms goes through these two.
namespace {
// Goes past the counting malloc, or each new would count twice.
void* RawMalloc(std::size_t size) {
#if XMLOOP_COUNT_MALLOC
  return __libc_malloc(size);
#else
  return std::malloc(size);
#endif
}
void* CountedNew(std::size_t size) {
  Note();
  // new must not return null for size 0, but malloc(0) may.
  void* block = RawMalloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
void* CountedAlignedNew(std::size_t size, std::align_val_t alignment) {
  Note();
  const std::size_t a = static_cast<std::size_t>(alignment);
#if XMLOOP_COUNT_MALLOC
  void* block = __libc_memalign(a, size == 0 ? 1 : size);
#else
  // The size is rounded up to a multiple of the alignment: 20 bytes at 16 become (20 + 15) / 16 *
  // 16 = 32.
  void* block = std::aligned_alloc(a, (size + a - 1) / a * a);
#endif
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
}  // namespace

void* operator new(std::size_t size) { return CountedNew(size); }
void* operator new[](std::size_t size) { return CountedNew(size); }
// An exception leaving a noexcept function would end the program, so failure becomes null here.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return CountedNew(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return CountedNew(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(std::size_t size, std::align_val_t alignment) { return CountedAlignedNew(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return CountedAlignedNew(size, alignment); }
// Plain free fits every form, as aligned blocks too come from the C library's allocator.
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
#endif
