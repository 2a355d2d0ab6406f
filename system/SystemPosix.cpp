// Zero-filled blocks and files on the C library.
#include <cstdio>
#include <cstdlib>

#include "system/System.h"

#if defined(__arm__) && defined(__linux__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace xmloop {

#if defined(__arm__) && defined(__linux__)
bool CpuHasNeon() { return (getauxval(AT_HWCAP) & HWCAP_NEON) != 0; }
#endif

void* AllocateZeroed(std::size_t bytes) { return std::calloc(1, bytes == 0 ? 1 : bytes); }

void FreeBlock(void* block) { std::free(block); }

// The handle is the std::FILE itself.
SystemFile* OpenFileForReading(const char* name) {
  return reinterpret_cast<SystemFile*>(std::fopen(name, "rb"));
}

void CloseFile(SystemFile* file) {
  if (file != nullptr) std::fclose(reinterpret_cast<std::FILE*>(file));
}

int32_t ReadFromFile(SystemFile* file, void* destination, int32_t count) {
  if (file == nullptr || count <= 0) return 0;
  return static_cast<int32_t>(std::fread(destination, 1, static_cast<size_t>(count), reinterpret_cast<std::FILE*>(file)));
}

int64_t SeekInFile(SystemFile* file, int64_t offset, FileFrom from) {
  if (file == nullptr) return -1;
  std::FILE* const stream = reinterpret_cast<std::FILE*>(file);
  const int origin = from == FileFrom::Start ? SEEK_SET : from == FileFrom::Current ? SEEK_CUR : SEEK_END;
  if (std::fseek(stream, static_cast<long>(offset), origin) != 0) return -1;
  return std::ftell(stream);
}

}  // namespace xmloop
