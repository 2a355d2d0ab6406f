// Allocations that fail from a size on, for as long as an instance lives:
// operator new, and the zero-filled blocks of the engine and the player
// (calloc, wrapped at link time). A test's way to run the player short of
// memory. One at a time, on any thread.
#pragma once

#include <cstddef>

namespace xmloop::engine::test {

class FailingAllocations {
 public:
  explicit FailingAllocations(size_t fromBytes);
  ~FailingAllocations();
  FailingAllocations(const FailingAllocations&) = delete;
  FailingAllocations& operator=(const FailingAllocations&) = delete;
};

}  // namespace xmloop::engine::test
