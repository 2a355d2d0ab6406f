// Files read through the C library, the same on every system we build for.
#include "system/FileInput.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace xmloop {

namespace {

const char* ReasonOf(int code) { return code == EISDIR ? "is a directory" : std::strerror(code); }

std::FILE* StreamOf(InputFile* file) { return reinterpret_cast<std::FILE*>(file); }

}  // namespace

InputFile* OpenInputFile(const char* name, const char** reason) {
  struct stat info {};
  if (stat(name, &info) == 0 && S_ISDIR(info.st_mode)) {
    *reason = ReasonOf(EISDIR);
    return nullptr;
  }
  std::FILE* file = std::fopen(name, "rb");
  if (file == nullptr) {
    *reason = ReasonOf(errno);
    return nullptr;
  }
  // Unbuffered: a reader that asks for a few bytes first (a device that
  // never ends is refused after its signature) gets no more than those.
  std::setvbuf(file, nullptr, _IONBF, 0);
  return reinterpret_cast<InputFile*>(file);
}

int64_t InputFileSize(InputFile* file) {
  struct stat info {};
  if (fstat(fileno(StreamOf(file)), &info) == 0 && S_ISREG(info.st_mode)) return static_cast<int64_t>(info.st_size);
  return -1;
}

int64_t ReadInputFile(InputFile* file, void* destination, size_t count, const char** reason) {
  std::FILE* stream = StreamOf(file);
  const size_t got = std::fread(destination, 1, count, stream);
  if (got == 0 && std::ferror(stream)) {
    *reason = ReasonOf(errno);
    return -1;
  }
  return static_cast<int64_t>(got);
}

void CloseInputFile(InputFile* file) {
  if (file != nullptr) std::fclose(StreamOf(file));
}

}  // namespace xmloop
