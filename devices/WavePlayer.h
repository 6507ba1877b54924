#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "devices/DeviceBuffers.h"
#include "platform/Event.h"
#include "platform/SoundError.h"
#include "platform/PlaybackStream.h"
#include "platform/WaveFormat.h"
#include "queues/AudioConstants.h"
#include "queues/Operation.h"
#include "queues/PlayQueue.h"

namespace nativeaudio {

// The playback engine: waits until there is something to play, opens the
// default output device and keeps two 4800-byte buffers in turn filled from
// the PlayQueue, which has decoded them already. Keeps the playing time,
// drains the device at the end of a stream, then closes it. Runs on the
// playback thread, which owns it; Java threads reach it through the
// controller to pause, resume and stop it.
class WavePlayer {
public:
    // The engine of one operation on its queue; `volume`, when given, is the
    // playback's volume (see PlaybackVolume.h), read for every buffer written,
    // so a change reaches the device with the next buffer.
    WavePlayer(Operation& owner, PlayQueue& operationQueue, const std::atomic<float>* volume = nullptr) noexcept
        : operation(owner), queue(operationQueue), volumeLevel(volume) {}
    virtual ~WavePlayer() = default;
    WavePlayer(const WavePlayer&) = delete;
    WavePlayer& operator=(const WavePlayer&) = delete;

    // Opens the default output device, allocates and prepares the buffers;
    // 0 or the code of the failure, whose text is then the play queue's error.
    platform::SoundResult open() noexcept;
    // Ends the playback: at the true end of a stream drains the device and
    // waits (bounded) until everything written is heard; after a stop or a
    // failure cuts at once. Then resets and closes the device.
    void finish() noexcept;
    void freeBuffers() noexcept { buffers.free(); }
    // The playback loop, until the end of the stream, a stop request or a failure.
    void run() noexcept;

    // Requests from other threads. requestStop() only sets a flag and
    // returns at once: the engine's loop ends the playback (see finish). A
    // pause or resume the device refuses returns its code and leaves the
    // playback as it was.
    void requestStop() noexcept;
    platform::SoundResult pause() noexcept;
    platform::SoundResult resume() noexcept;
    bool isPaused() const noexcept { return paused.load(); }

private:
    bool waitForStart() noexcept;
    void awaitFullBlock(std::uint32_t boundMs) noexcept;
    void resumeForStop() noexcept;
    void closeAfterFailure() noexcept;
    // Takes the stream from where pause() and resume() find it.
    std::unique_ptr<platform::PlaybackStream> takeDevice() noexcept;
    std::int16_t popWithRetries(std::size_t index) noexcept;
    // Adds the slots ready in the queue that fit after `samples` in the
    // buffer; returns the samples it then holds.
    std::int16_t appendReadyBlocks(std::size_t index, std::int16_t samples) noexcept;
    bool writeBuffer(std::size_t index, std::int16_t samples) noexcept;
    // Ends the playback after the stream failed with `code`: closes it and
    // reports the code.
    void endOnFailure(platform::SoundResult code) noexcept;
    // Whether the stream has room for one more buffer now.
    bool hasRoom() noexcept;
    // Whether the playback loop goes on after a step, or the run has ended
    // (the stream played out, a failure, a stop).
    enum class Run { GoesOn, Ended };
    // With the buffer `current` just written, fills the other one too when the
    // device has given it back, then makes it current.
    Run refillOther(std::size_t& current) noexcept;
    void updatePlayedTime() noexcept;
    // Waits until the stream has room for the next buffer, a stop or a
    // failure elsewhere; false when the stream failed (the playback ended).
    bool waitForDevice() noexcept;
    bool deviceFailed() noexcept;
    // Waits at most 200 ms until the device has played the oldest of the
    // buffers it holds.
    void awaitOneBuffer() noexcept;
    // At the true end of a stream: waits until the device has played out
    // every sample written, a stop, a failure, or as long as they last and a margin.
    void awaitPlayedOut() noexcept;

    // The operation this engine belongs to, and its queue.
    Operation& operation;
    PlayQueue& queue;
    const std::atomic<float>* volumeLevel;

    // The engine fills a buffer, writes it into the stream, then fills the
    // other one.
    DeviceBuffers<PlaybackBufferCount> buffers;
    // Set and cleared on the engine's thread under deviceMutex, which pause()
    // and resume() hold while they use it from other threads.
    std::unique_ptr<platform::PlaybackStream> device;
    std::mutex deviceMutex;
    // Bytes of the last two buffers written, newest first: what the stream
    // may still hold, for the waits at the end.
    std::array<std::uint32_t, PlaybackBufferCount> lastWritten{};
    std::atomic<bool> paused{false};
    // The last block taken carried the end-of-stream mark.
    bool endOfStream = false;
    // Nothing was left to write at the end (empty final block, or a stop):
    // finish waits once instead of twice.
    bool drained = false;
    std::atomic<bool> stopRequested{false};
};

// Thread entry of a playback: creates and registers the player (playing at
// `volume`, when given), runs it unless the operation has failed, stops the
// play-file thread, finishes the play queue and ends the operation.
void playbackThread(Operation& operation, PlayQueue& queue, Registered<WavePlayer>& registration,
                    const std::atomic<float>* volume = nullptr);

}  // namespace nativeaudio
