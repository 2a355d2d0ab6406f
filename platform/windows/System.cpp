// The system services on the kernel's own calls: the local heap, the file
// calls, CreateThread and Sleep. Nothing here needs the C or C++ runtime.
#include "system/System.h"

#include <windows.h>

namespace xmloop {

void* AllocateZeroed(std::size_t bytes) { return ::LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, bytes == 0 ? 1 : bytes); }

void FreeBlock(void* block) {
  if (block != nullptr) ::LocalFree(block);
}

namespace {

HANDLE HandleOf(SystemFile* file) { return reinterpret_cast<HANDLE>(file); }

}  // namespace

// The handle is the system's file handle; a file that cannot be opened is
// null rather than INVALID_HANDLE_VALUE, as on every other system.
SystemFile* OpenFileForReading(const char* name) {
  const HANDLE file =
      ::CreateFileA(name, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  return file == INVALID_HANDLE_VALUE ? nullptr : reinterpret_cast<SystemFile*>(file);
}

void CloseFile(SystemFile* file) {
  if (file != nullptr) ::CloseHandle(HandleOf(file));
}

int32_t ReadFromFile(SystemFile* file, void* destination, int32_t count) {
  if (file == nullptr || count <= 0) return 0;
  DWORD read = 0;
  if (!::ReadFile(HandleOf(file), destination, static_cast<DWORD>(count), &read, nullptr)) return 0;
  return static_cast<int32_t>(read);
}

int64_t SeekInFile(SystemFile* file, int64_t offset, FileFrom from) {
  if (file == nullptr) return -1;
  const DWORD method = from == FileFrom::Start ? FILE_BEGIN : from == FileFrom::Current ? FILE_CURRENT : FILE_END;
  // The high part too, so that a file beyond 4 GB reports its true size
  // (the file source then clamps it) instead of its size modulo 2^32.
  LONG high = static_cast<LONG>(offset >> 32);
  ::SetLastError(NO_ERROR);
  const DWORD low = ::SetFilePointer(HandleOf(file), static_cast<LONG>(offset & 0xFFFFFFFF), &high, method);
  if (low == INVALID_SET_FILE_POINTER && ::GetLastError() != NO_ERROR) return -1;
  return static_cast<int64_t>((static_cast<uint64_t>(static_cast<DWORD>(high)) << 32) | low);
}

namespace {

struct ThreadStart {
  void (*body)(void* argument);
  void* argument;
};

DWORD WINAPI RunThread(LPVOID start) {
  const ThreadStart what = *static_cast<ThreadStart*>(start);
  FreeBlock(start);
  what.body(what.argument);
  return 0;
}

}  // namespace

bool StartDetachedThread(void (*body)(void* argument), void* argument) {
  // The thread takes its start from a block of its own, so the caller's
  // frame may be gone before it runs.
  ThreadStart* start = static_cast<ThreadStart*>(AllocateZeroed(sizeof(ThreadStart)));
  if (start == nullptr) return false;
  start->body = body;
  start->argument = argument;
  const HANDLE thread = ::CreateThread(nullptr, 0, RunThread, start, 0, nullptr);
  if (thread == nullptr) {
    FreeBlock(start);
    return false;
  }
  ::CloseHandle(thread);  // nobody waits on it by handle
  return true;
}

void SleepMilliseconds(uint32_t milliseconds) { ::Sleep(milliseconds); }

}  // namespace xmloop
