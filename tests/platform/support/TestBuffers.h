/*
 * Builds count WaveBuffer descriptors, each pointing at its own MemoryBlock of the given length
 * and flagged BufferDone.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "platform/DeviceMemory.h"
#include "platform/WaveBuffer.h"

namespace nativeaudio::platform::testing {

// Device buffers as the engines keep them: a descriptor and a data block.
class TestBuffers {
public:
    // descriptors_ is sized once here and never grows, so references handed out by operator[] stay
    // valid as long as the object lives.
    TestBuffers(std::size_t count, std::uint32_t length) : descriptors_(count) {
        for (WaveBuffer& buffer : descriptors_) {
            blocks_.push_back(MemoryBlock::allocate(length));
            buffer.data = blocks_.back().data();
            buffer.bufferLength = length;
            buffer.flags = BufferDone;
        }
    }
    WaveBuffer& operator[](std::size_t index) { return descriptors_[index]; }
    std::size_t size() const { return descriptors_.size(); }

private:
    std::vector<WaveBuffer> descriptors_;
    // blocks_ owns the memory that each descriptor's data points into.
    std::vector<MemoryBlock> blocks_;
};

}  // namespace nativeaudio::platform::testing
