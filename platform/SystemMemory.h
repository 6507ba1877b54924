#pragma once

#include <cstddef>

// The system's side of MemoryBlock, defined by the kernel-services folder in use
// (posix/, win32/). Internal to the platform layer.

namespace nativeaudio::platform {

// A zero-filled block of at least one byte that stays at one address until
// freeSystemMemory; null when memory runs out. Never throws.
void* allocateSystemMemory(std::size_t size) noexcept;
// Frees a block of allocateSystemMemory; null does nothing.
void freeSystemMemory(void* data) noexcept;

}  // namespace nativeaudio::platform
