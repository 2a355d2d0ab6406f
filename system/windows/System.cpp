// The system services on the kernel's own calls: the local heap,
// CreateThread and Sleep. Nothing here needs the C or C++ runtime.
#include "system/System.h"

#include <windows.h>

namespace xmloop {

void* AllocateZeroed(std::size_t bytes) { return ::LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, bytes == 0 ? 1 : bytes); }

void FreeBlock(void* block) {
  if (block != nullptr) ::LocalFree(block);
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
