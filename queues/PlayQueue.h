#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "platform/Event.h"
#include "queues/FrameQueue.h"

namespace nativeaudio {

// The playback side: a producer (Java, or the play-file thread) pushes pieces
// of whole 30-byte frames, at most ten; each is decoded at once, on the
// producer's thread, into one slot of at most 2400 samples. The playback
// engine takes slot after slot.
//
// Pacing: after reset the first 12 pieces are accepted back to back
// (pre-roll), then pieces are accepted and refused in turn; a refused piece is
// offered again. Each piece carries an end-of-stream mark. After flush the
// next piece restarts the stream in slot 0 with a fresh decoder and time 0.
class PlayQueue : public FrameQueue {
public:
    explicit PlayQueue(Operation& operation) noexcept;
    ~PlayQueue() override = default;

    // Arms a new playback (after prepare): buffering, pre-roll, no marks.
    void reset() noexcept;
    // Discards the queued sound; the next push restarts the stream. True.
    bool flush() noexcept;
    // Decodes and stores one piece of `length` bytes (0..300; only whole
    // frames count). True when accepted; false when refused: full, no codec,
    // paced, another push at work, a length outside 0..300, or a piece after
    // the stream's last one (with a text; a flush starts a new stream). A
    // piece without a whole frame that is not the last is accepted and left
    // out: the queue stays as it was.
    bool pushBytes(const std::uint8_t* bytes, std::int32_t length, bool last) noexcept;
    // Playback thread: hands over the oldest slot into dst (room for 2400
    // samples) with its sample count and end mark, and returns false; returns
    // true with count 0 when there is nothing to take.
    bool popBlock(std::int16_t* dst, std::int16_t& count, bool& last) noexcept;
    // Playback thread: the samples of the oldest slot, which popBlock would
    // hand over next; 0 when none is ready (or it holds only an end mark).
    [[nodiscard]] std::int16_t nextBlockSamples() const noexcept;
    // Playback thread: whether the slots ready hold a whole slot's samples
    // (2400) or the stream's end mark.
    [[nodiscard]] bool holdsFullBlockOrEnd() const noexcept;
    // Stores the sound layer's text for a playback error code (naming the
    // chosen device `deviceId`, if any).
    void setPlaybackError(platform::SoundResult code, std::string_view deviceId = {}) noexcept;
    // True from reset until a push first finds the queue full.
    bool isBuffering() const noexcept { return buffering.load(); }
    // Clears the stop report of an earlier operation when playback begins.
    void clearStopped() noexcept { stopped.store(false); }

    // Playing time, kept by the playback engine from what it wrote: the
    // samples of each buffer count, so a buffer holding one frame adds 15 ms.
    // Counts a buffer of `samples` written to the device.
    void countWrittenBuffer(std::int32_t samples) noexcept;
    // Buffers written since the device opened or the stream restarted.
    [[nodiscard]] std::int32_t writtenBuffers() noexcept;
    // Sets the time to the samples written, less those of the newest
    // `unheard` buffers (0 to 2), which the device may still hold.
    void updatePlayedTime(int unheard) noexcept;
    // The engine's count starts again from nothing (its device opened).
    void restartWrittenCount() noexcept;

    // Signalled whenever no push is running; popBlock waits for it so that a
    // piece being decoded is complete before the ring is looked at.
    platform::Event pushIdleEvent{platform::Event::ResetMode::Manual};

private:
    bool pushPiece(const std::uint8_t* bytes, std::int32_t length, bool last) noexcept;
    bool restartStream(const std::uint8_t* bytes, int frames, bool last) noexcept;
    void storePiece(std::int16_t index, const std::uint8_t* bytes, int frames, bool last) noexcept;
    bool takeSlot(std::int16_t* dst, std::int16_t& count, bool& last) noexcept;

    void applyCountRestart() noexcept;

    std::atomic<bool> buffering{false};
    std::array<bool, QueueSlots> lastFlags{};
    std::atomic<bool> restartPending{false};
    // The stream's last piece was taken; later pieces are refused until a
    // reset or a restart. Touched by the producer only.
    std::atomic<bool> lastTaken{false};
    bool preroll = false;
    std::int32_t pushCount = 0;
    // Set while popBlock looks at the ring; a restarting push waits for it.
    std::atomic<bool> popping{false};
    // Signalled after each pop; a signal left over only costs another look.
    platform::Event popDoneEvent{platform::Event::ResetMode::Auto};
    // The playback engine's count of what it wrote, touched by its thread
    // only; a restart of the stream from the producer's side is handed over
    // through countRestartPending and applied by the engine.
    std::atomic<bool> countRestartPending{false};
    std::int32_t buffersWritten = 0;
    std::int64_t samplesWritten = 0;
    std::array<std::int32_t, 2> newestBufferSamples{};
};

}  // namespace nativeaudio
