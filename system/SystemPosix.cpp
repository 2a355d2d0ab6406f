// Zero-filled blocks on the C library.
#include <cstdlib>

#include "system/System.h"

namespace xmloop {

void* AllocateZeroed(std::size_t bytes) { return std::calloc(1, bytes == 0 ? 1 : bytes); }

void FreeBlock(void* block) { std::free(block); }

}  // namespace xmloop
