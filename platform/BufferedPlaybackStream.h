#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/DeviceMemory.h"
#include "platform/PlaybackStream.h"
#include "platform/WaveDevice.h"

namespace nativeaudio::platform {

class SoundBackend;

// A playback stream on a backend's buffer hand-back (SoundStream): a ring of
// layout.blockCount buffers of layout.blockBytes on a WaveOut. write() copies
// a block into the oldest buffer the device gave back and queues it; there is
// room while one is given back, which happens once it has played.
class BufferedPlaybackStream final : public PlaybackStream {
public:
    // Opens the device `deviceId` names on `backend` (see SoundBackend::openPlayback).
    static SoundResult open(SoundBackend& backend, const std::string& deviceId, const StreamLayout& layout,
                            Event& cancel, std::unique_ptr<PlaybackStream>& stream, OpenStep& failedStep) noexcept;

    ~BufferedPlaybackStream() override;

    SoundResult awaitRoom(std::uint32_t bytes, std::uint32_t timeoutMs, Event* wake, StreamWait& outcome) override;
    SoundResult write(std::span<const std::byte> data) override;
    SoundResult unplayedBytes(std::uint64_t& bytes) override;
    SoundResult pause() override;
    SoundResult resume() override;
    SoundResult drain() override;
    SoundResult reset() override;
    SoundResult close() override;
    SoundResult failure() const override;

private:
    explicit BufferedPlaybackStream(const StreamLayout& layout) noexcept : layout_(layout) {}
    bool allocate() noexcept;

    const StreamLayout layout_;
    // Manual reset, cleared before each look at the buffers, so that a
    // give-back between the look and the wait is never missed.
    Event event_{Event::ResetMode::Manual};
    std::vector<MemoryBlock> headerMemory_;
    std::vector<MemoryBlock> dataMemory_;
    std::vector<WaveBuffer*> buffers_;
    std::size_t next_ = 0;  // the buffer the next write goes to: the oldest
    // Declared last: closed before the event and the buffers it uses go.
    WaveOut device_;
};

}  // namespace nativeaudio::platform
