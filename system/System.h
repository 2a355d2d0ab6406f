// The few operating-system services the engine and the player use: zero-filled
// heap blocks, files read from start to end, one background thread and
// sleeping. Each system implements them with its own calls (the C library
// and std::thread here, the kernel's own on Windows), so the engine's code is
// the same everywhere and the Windows program needs no C++ runtime.
#pragma once

#include <cstddef>
#include <cstdint>

namespace xmloop {

// A zero-filled heap block of at least one byte; null when there is no
// memory. Released by FreeBlock, which accepts null.
void* AllocateZeroed(std::size_t bytes);
void FreeBlock(void* block);

// A file opened for reading only; null when it cannot be opened.
struct SystemFile;
SystemFile* OpenFileForReading(const char* name);
// Accepts null.
void CloseFile(SystemFile* file);
// The bytes read, up to count; 0 at the end or on an error.
int32_t ReadFromFile(SystemFile* file, void* destination, int32_t count);
// Moves to a position counted from the start (FileFrom::Start), from the
// current position or from the end; the new position from the start, or -1
// when the system refuses.
enum class FileFrom : int32_t { Start = 0, Current = 1, End = 2 };
int64_t SeekInFile(SystemFile* file, int64_t offset, FileFrom from);

// Runs body(argument) on a new thread that nobody joins: its handle is let go
// at once, and the thread tells its end through the caller's own counters.
// False when the thread cannot be started.
bool StartDetachedThread(void (*body)(void* argument), void* argument);
void SleepMilliseconds(uint32_t milliseconds);

// Whether this 32-bit ARM CPU has NEON, as the kernel says (on 32-bit ARM
// Linux only, where it is optional).
bool CpuHasNeon();

}  // namespace xmloop
