/*
 * Allocates zero-filled memory with calloc and releases it with free; freeing null does nothing.
 */
#include <cstdlib>

#include "platform/SystemMemory.h"

namespace nativeaudio::platform {

void* allocateSystemMemory(std::size_t size) noexcept {
    return std::calloc(size, 1);
}

void freeSystemMemory(void* data) noexcept {
    std::free(data);
}

}  // namespace nativeaudio::platform
