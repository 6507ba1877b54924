#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/Event.h"
#include "queues/BlockBacklog.h"
#include "queues/FrameQueue.h"
#include "queues/PcmTap.h"

namespace nativeaudio {

// What a controller's recordings do with sound that comes faster than their
// consumer takes it. Drop: a block that finds the ten slots full is dropped
// and counted as time, and the capture engine never waits (NativeAudio's
// controller). Keep: the engine gives a consumer that is taking blocks time
// to make room, and a stop keeps what the sound system held for the consumer
// to take after the end (the Java package's controllers). File recordings
// keep a backlog behind the slots either way (see BlockBacklog).
enum class Backlog { Drop, Keep };

// The capture side: the capture thread pushes blocks of 720 samples; the
// consumer (Java, or the record-file thread) takes the oldest block encoded
// as three frames, 90 bytes. Encoding runs on the consumer's thread, so a slow
// encoder never delays the device. Also keeps the peak sample level.
class RecordQueue : public FrameQueue {
public:
    explicit RecordQueue(Operation& operation, Backlog backlog = Backlog::Drop) noexcept;
    ~RecordQueue() override = default;

    Backlog backlog() const noexcept { return backlogPolicy; }

    // Capture thread: stores one block of 720 samples; a block that finds all
    // ten slots full goes behind them once the backlog is open, and is
    // otherwise (or when the backlog is full too) dropped and counted. Never
    // blocks, never signals.
    void pushBlock(const std::int16_t* samples) noexcept;
    // Capture thread: from now until the next prepare, blocks that find the
    // slots full wait behind them in order.
    void openBacklog() noexcept { backlogOpen.store(true); }
    // Capture thread: all ten slots hold a block.
    [[nodiscard]] bool isFull() const noexcept { return isFullAt(writeIndex.load(std::memory_order_relaxed)); }
    // Capture thread: true when a slot is free, waiting up to `timeoutMs` for
    // the consumer to take a block; `wake` (a stop or pause request) ends the
    // wait at once.
    [[nodiscard]] bool awaitRoom(std::uint32_t timeoutMs, platform::Event& wake) noexcept;
    // The blocks consumers have taken since the queue was made.
    std::uint64_t takenBlocks() const noexcept { return taken.load(); }
    // The blocks dropped since the queue was made.
    std::uint32_t droppedBlocks() const noexcept { return dropped.load(std::memory_order_relaxed); }
    // Consumer: encodes the oldest block (of the slots, then of the backlog)
    // into out[0..89]; false (out untouched) when there is none, no codec, or
    // another consumer is at work.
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

protected:
    void clearBeyondSlots() noexcept override;
    bool keepsBlocksAtEnd() const noexcept override { return backlogPolicy == Backlog::Keep; }

private:
    static std::int16_t blockPeak(const std::int16_t* samples) noexcept;
    void raisePeak(std::int16_t level) noexcept;
    void encodeBlock(const std::int16_t* samples, std::uint8_t* out) noexcept;

    const Backlog backlogPolicy;
    std::atomic<std::int16_t> peak{0};
    // Signalled by the consumer after each block it takes.
    platform::Event blockTakenEvent{platform::Event::ResetMode::Auto};
    std::atomic<std::uint32_t> dropped{0};
    std::atomic<std::uint64_t> taken{0};
    // Blocks behind the slots, all of them younger than every block in the
    // slots: once one waits there, the next ones follow it.
    BlockBacklog backlogBlocks;
    std::atomic<bool> backlogOpen{false};
    // Made by tapPcm, then published (release) for the encoding and the
    // reading threads; owned by `pcmTapOwner` for the queue's life.
    std::unique_ptr<PcmTap> pcmTapOwner;
    std::atomic<PcmTap*> pcmTap{nullptr};
};

}  // namespace nativeaudio
