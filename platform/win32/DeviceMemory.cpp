#include <windows.h>

#include "platform/SystemMemory.h"

// Device memory is global memory, locked from allocation until it is freed,
// so it keeps one address while a device uses it.

namespace nativeaudio::platform {

namespace {

constexpr UINT DeviceMemoryFlags = GMEM_MOVEABLE | GMEM_DDESHARE | GMEM_ZEROINIT;

}  // namespace

void* allocateSystemMemory(std::size_t size) noexcept {
    const HGLOBAL memory = ::GlobalAlloc(DeviceMemoryFlags, size);
    if (memory == nullptr) {
        return nullptr;
    }
    void* data = ::GlobalLock(memory);
    if (data == nullptr) {
        ::GlobalFree(memory);
    }
    return data;
}

void freeSystemMemory(void* data) noexcept {
    if (data == nullptr) {
        return;
    }
    const HGLOBAL memory = ::GlobalHandle(data);
    if (memory != nullptr) {
        ::GlobalUnlock(memory);
        ::GlobalFree(memory);
    }
}

}  // namespace nativeaudio::platform
