// The few operating-system services the engine and the player use: zero-filled
// heap blocks, one background thread and sleeping (songs given by name are
// read through FileInput.h). Each system implements them with its own calls
// (the C library and std::thread here, the kernel's own on Windows in
// windows/), so the engine's code is the same everywhere and the Windows
// program needs no C++ runtime.
#pragma once

#include <cstddef>
#include <cstdint>

namespace xmloop::engine {

// A zero-filled heap block of at least one byte; null when there is no
// memory. Released by FreeBlock, which accepts null.
void* AllocateZeroed(std::size_t bytes);
void FreeBlock(void* block);

// Runs body(argument) on a new thread that nobody joins: its handle is let go
// at once, and the thread tells its end through the caller's own counters.
// False when the thread cannot be started.
bool StartDetachedThread(void (*body)(void* argument), void* argument);
void SleepMilliseconds(uint32_t milliseconds);

// Whether this 32-bit ARM CPU has NEON, as the kernel says (on 32-bit ARM
// Linux only, where it is optional).
bool CpuHasNeon();

}  // namespace xmloop::engine
