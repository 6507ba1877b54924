#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <new>

#include "platform/DeviceMemory.h"
#include "platform/WaveBuffer.h"

namespace nativeaudio {

// The sound-device buffers of an engine: per buffer a descriptor block and a
// data block, each at a fixed address from allocation until it is freed.
template <std::size_t Count>
class DeviceBuffers {
public:
    DeviceBuffers() = default;
    ~DeviceBuffers() { free(); }
    DeviceBuffers(const DeviceBuffers&) = delete;
    DeviceBuffers& operator=(const DeviceBuffers&) = delete;

    // Allocates, buffer by buffer, the descriptor and then the data block, and
    // sets the descriptor up: data, bufferBytes, nothing recorded, done. False
    // at the first block that could not be had; what was had stays until free().
    bool allocate(std::uint32_t bufferBytes) noexcept {
        for (std::size_t i = 0; i < Count; ++i) {
            headerMemory_[i] = platform::MemoryBlock::allocate(sizeof(platform::WaveBuffer));
            if (!headerMemory_[i]) {
                return false;
            }
            headers_[i] = new (headerMemory_[i].data()) platform::WaveBuffer{};
            dataMemory_[i] = platform::MemoryBlock::allocate(bufferBytes);
            if (!dataMemory_[i]) {
                return false;
            }
            headers_[i]->data = dataMemory_[i].data();
            headers_[i]->bufferLength = bufferBytes;
            headers_[i]->bytesRecorded.store(0);
            headers_[i]->flags.store(platform::BufferDone);
        }
        return true;
    }

    // Frees every block held; safe when nothing is held. The device must no
    // longer hold the buffers (reset or closed).
    void free() noexcept {
        for (std::size_t i = 0; i < Count; ++i) {
            dataMemory_[i].free();
            headerMemory_[i].free();
            headers_[i] = nullptr;  // WaveBuffer is trivially destructible
        }
    }

    platform::WaveBuffer& operator[](std::size_t index) noexcept { return *headers_[index]; }

    std::int16_t* samples(std::size_t index) noexcept { return reinterpret_cast<std::int16_t*>(headers_[index]->data); }

    // How many of the buffers the device holds.
    std::size_t queuedCount() const noexcept {
        std::size_t queued = 0;
        for (const platform::WaveBuffer* header : headers_) {
            if (header != nullptr && header->isQueued()) {
                ++queued;
            }
        }
        return queued;
    }

private:
    std::array<platform::MemoryBlock, Count> headerMemory_;
    std::array<platform::MemoryBlock, Count> dataMemory_;
    std::array<platform::WaveBuffer*, Count> headers_{};
};

}  // namespace nativeaudio
