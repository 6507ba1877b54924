#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/Event.h"
#include "queues/FrameQueue.h"
#include "queues/PcmTap.h"

namespace nativeaudio {

// The capture side: the capture thread pushes blocks of 720 samples; the
// consumer (Java, or the record-file thread) takes the oldest block encoded
// as three frames, 90 bytes. Encoding runs on the consumer's thread, so a slow
// encoder never delays the device. Also keeps the peak sample level.
class RecordQueue : public FrameQueue {
public:
    explicit RecordQueue(Operation& operation) noexcept;
    ~RecordQueue() override = default;

    // Capture thread: stores one block of 720 samples; a block that finds all
    // ten slots full is dropped and counted. Never blocks, never signals.
    void pushBlock(const std::int16_t* samples) noexcept;
    // Capture thread: true when a slot is free, waiting up to `timeoutMs` for
    // the consumer to take a block. The engine waits before it takes more
    // from the device, so a backlog the sound system holds (after a stall)
    // comes over no faster than the consumer takes it, and nothing is dropped.
    [[nodiscard]] bool awaitRoom(std::uint32_t timeoutMs) noexcept;
    // The blocks dropped since the queue was made.
    std::uint32_t droppedBlocks() const noexcept { return dropped.load(std::memory_order_relaxed); }
    // Consumer: encodes the oldest block into out[0..89]; false (out
    // untouched) when there is none, no codec, or another consumer is at work.
    bool popFrames(std::uint8_t* out) noexcept;
    // Restarts the recording time from zero; queued blocks stay queued.
    bool restartTime() noexcept;
    // The largest absolute sample pushed since the last call (32768 is held
    // as 32767), then 0.
    std::int16_t takePeak() noexcept;
    // Stores the sound layer's text for a capture error code (naming the
    // chosen device `deviceId`, if any).
    void setCaptureError(platform::SoundResult code, std::string_view deviceId = {}) noexcept;

    // From now on every block popFrames encodes also goes, as the samples
    // encoded, to a PCM tap for takePcm. False when memory for it could not be
    // had. Call it before the recording starts: blocks encoded before are not
    // tapped. The tap stays for the queue's life.
    bool tapPcm() noexcept;
    // The samples of the oldest tapped block into out[0..719]; false when
    // there is none (or no tap).
    bool takePcm(std::int16_t* out) noexcept;
    // Tapped blocks dropped because their reader fell behind.
    std::uint32_t droppedPcmBlocks() const noexcept;

private:
    static std::int16_t blockPeak(const std::int16_t* samples) noexcept;
    void raisePeak(std::int16_t level) noexcept;
    void encodeSlot(std::int16_t index, std::uint8_t* out) noexcept;

    std::atomic<std::int16_t> peak{0};
    // Signalled by the consumer after each block it takes.
    platform::Event blockTakenEvent{platform::Event::ResetMode::Auto};
    std::atomic<std::uint32_t> dropped{0};
    // Made by tapPcm, then published (release) for the encoding and the
    // reading threads; owned by `pcmTapOwner` for the queue's life.
    std::unique_ptr<PcmTap> pcmTapOwner;
    std::atomic<PcmTap*> pcmTap{nullptr};
};

}  // namespace nativeaudio
