#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace nativeaudio::platform {

// Flag bits of WaveBuffer::flags.
inline constexpr std::uint32_t BufferDone = 0x01;      // the device has given the buffer back
inline constexpr std::uint32_t BufferPrepared = 0x02;  // prepare() succeeded, unprepare() not yet
inline constexpr std::uint32_t BufferQueued = 0x10;    // the device holds the buffer

// Descriptor of one buffer handed to a sound device.
//
// The caller sets data and bufferLength (and for capture usually clears
// bytesRecorded and sets flags to BufferDone) before prepare(), and must not
// change data or bufferLength while the device holds the buffer. The device
// writes bytesRecorded and flags from its own thread, so they are atomics:
// when a buffer is given back the device first fills the data, then sets
// BufferDone (clearing BufferQueued), then stores bytesRecorded, each with
// release order. A caller that loads flags or bytesRecorded (acquire, the
// default) and finds the buffer given back sees the recorded data.
struct WaveBuffer {
    std::byte* data = nullptr;
    std::uint32_t bufferLength = 0;
    std::atomic<std::uint32_t> bytesRecorded{0};
    std::atomic<std::uint32_t> flags{0};

    bool isDone() const noexcept { return (flags.load() & BufferDone) != 0; }
    bool isPrepared() const noexcept { return (flags.load() & BufferPrepared) != 0; }
    bool isQueued() const noexcept { return (flags.load() & BufferQueued) != 0; }
};

// Engines may keep descriptors in raw memory blocks and just free them.
static_assert(std::is_trivially_destructible_v<WaveBuffer>);

}  // namespace nativeaudio::platform
