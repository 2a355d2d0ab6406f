// Counts the heap allocations made while counting is on: operator new in
// every form, and malloc and its relatives where the C library lets a
// program interpose them (glibc, without a sanitizer, which has its own).
#pragma once

#include <cstdint>

namespace xmloop::engine::bench {

// False when only operator new is counted (a sanitizer build, or a C library
// whose malloc cannot be interposed).
bool CountsMalloc();

// False in a sanitizer build, whose allocator counting must not replace.
bool CountsAllocations();

// True when a new and a malloc made on purpose are both seen (only new
// without malloc counting): a zero count then means what it says.
bool CounterSeesAllocations();

void StartCountingAllocations();
// The allocations since StartCountingAllocations; counting stops.
uint64_t StopCountingAllocations();

}  // namespace xmloop::engine::bench
