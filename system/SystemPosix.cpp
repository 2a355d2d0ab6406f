// Zero-filled blocks on the C library.
#include <cstdlib>

#include "system/System.h"

#if defined(__arm__) && defined(__linux__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace xmloop::engine {

#if defined(__arm__) && defined(__linux__)
bool CpuHasNeon() { return (getauxval(AT_HWCAP) & HWCAP_NEON) != 0; }
#endif

// calloc may answer a zero-byte request with null, which a caller would read as no memory; one
// byte keeps null for failure alone.
void* AllocateZeroed(std::size_t bytes) { return std::calloc(1, bytes == 0 ? 1 : bytes); }

void FreeBlock(void* block) { std::free(block); }

}  // namespace xmloop::engine
