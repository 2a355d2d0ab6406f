// The little of the C++ runtime the compact window program uses, on the
// kernel's local heap: operator new and delete (the player's device, the
// song and all else with the non-throwing new; the default player is made
// in place) and the stand-in for a pure virtual call; and the
// formatting of the engine's texts on msvcrt's own. Built into xmloop.exe only, which links no C++ runtime
// library; a program with one keeps the runtime's own, which throw.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>

#include <windows.h>

// Nothing here may throw (the program is built without exceptions): out of
// memory ends the process, as the runtime's new would without a handler.
void* operator new(std::size_t bytes) {
  void* block = ::LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, bytes == 0 ? 1 : bytes);
  if (block == nullptr) ::ExitProcess(3);
  return block;
}

void* operator new[](std::size_t bytes) { return operator new(bytes); }

void operator delete(void* block) noexcept {
  if (block != nullptr) ::LocalFree(block);
}

void operator delete[](void* block) noexcept { operator delete(block); }
void operator delete(void* block, std::size_t) noexcept { operator delete(block); }
void operator delete[](void* block, std::size_t) noexcept { operator delete(block); }

// The song interface asks without throwing, and says "not enough memory"
// itself. The local heap aligns to 16 bytes; a block of a stricter type (a
// song's mixing block) is placed at the next boundary inside a larger one,
// with the heap's own address kept just before it.
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
  return ::LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, bytes == 0 ? 1 : bytes);
}
void* operator new[](std::size_t bytes, const std::nothrow_t& tag) noexcept { return operator new(bytes, tag); }
void operator delete(void* block, const std::nothrow_t&) noexcept { operator delete(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { operator delete(block); }

void* operator new(std::size_t bytes, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  const std::size_t align = static_cast<std::size_t>(alignment);
  void* const block = ::LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, bytes + align + sizeof(void*));
  if (block == nullptr) return nullptr;
  const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + sizeof(void*) + align - 1) & ~(align - 1);
  reinterpret_cast<void**>(start)[-1] = block;
  return reinterpret_cast<void*>(start);
}
void* operator new(std::size_t bytes, std::align_val_t alignment) {
  void* const block = operator new(bytes, alignment, std::nothrow);
  if (block == nullptr) ::ExitProcess(3);
  return block;
}
void operator delete(void* block, std::align_val_t) noexcept {
  if (block != nullptr) ::LocalFree(static_cast<void**>(block)[-1]);
}
void operator delete(void* block, std::size_t, std::align_val_t alignment) noexcept { operator delete(block, alignment); }
void operator delete(void* block, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  operator delete(block, alignment);
}

// The tag of the non-throwing new, which the C++ runtime would define.
const std::nothrow_t std::nothrow{};

// Called only if an object's pure virtual function were called while it is
// being built or destroyed: a fault, so the process ends.
extern "C" void __cxa_pure_virtual() { ::ExitProcess(3); }

// The C++ headers route snprintf and vsnprintf to the cross compiler's own
// formatter (some 20 KB, for floating point and wide characters). The texts
// here are built from %s, %d and %u alone, which msvcrt formats the same;
// its _vsnprintf leaves a cut text unterminated and answers -1, so the end
// is written here and the count is that of the bytes kept.
extern "C" int __cdecl __mingw_vsnprintf(char* __restrict__ text, size_t size, const char* __restrict__ format,
                                         va_list arguments) {
  if (size == 0) return 0;
  const int written = _vsnprintf(text, size, format, arguments);
  if (written >= 0 && static_cast<size_t>(written) < size) return written;
  text[size - 1] = '\0';
  return static_cast<int>(size - 1);
}
