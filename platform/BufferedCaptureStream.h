#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/CaptureStream.h"
#include "platform/DeviceMemory.h"
#include "platform/WaveDevice.h"

namespace nativeaudio::platform {

class SoundBackend;

// A capture stream on a backend's buffer hand-back (SoundStream): a ring of
// layout.blockCount buffers of layout.blockBytes kept queued on a WaveIn
// while it records; read() takes the buffers back in order, copies out the
// full ones, drops those given back part filled (a reset), and hands them
// over again. A buffer the device refuses stays aside and is offered again
// at the next read.
class BufferedCaptureStream final : public CaptureStream {
public:
    // Opens the device `deviceId` names on `backend` (see SoundBackend::openCapture).
    static SoundResult open(SoundBackend& backend, const std::string& deviceId, const StreamLayout& layout,
                            Event& cancel, std::unique_ptr<CaptureStream>& stream, OpenStep& failedStep) noexcept;

    ~BufferedCaptureStream() override;

    SoundResult start() override;
    SoundResult read(std::span<std::byte> buffer, std::uint32_t timeoutMs, Event* wake, StreamWait& outcome) override;
    SoundResult stop() override;
    SoundResult close() override;
    SoundResult failure() const override;

private:
    explicit BufferedCaptureStream(const StreamLayout& layout) noexcept : layout_(layout) {}
    bool allocate() noexcept;
    // Hands the buffers set aside back to the device, oldest first, until it refuses one.
    void handBackPending() noexcept;
    // Takes the next buffer given back, if any: true with `full` telling whether it was filled.
    bool takeReturned(std::span<std::byte> out, bool& full) noexcept;

    const StreamLayout layout_;
    Event event_{Event::ResetMode::Auto};
    std::vector<MemoryBlock> headerMemory_;
    std::vector<MemoryBlock> dataMemory_;
    std::vector<WaveBuffer*> buffers_;
    std::vector<std::size_t> pending_;
    std::size_t next_ = 0;
    bool started_ = false;
    // Declared last: closed before the event and the buffers it uses go.
    WaveIn device_;
};

}  // namespace nativeaudio::platform
