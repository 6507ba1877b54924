#include "devices/WavePlayer.h"

#include <algorithm>
#include <chrono>

#include "devices/DeviceOpening.h"
#include "devices/PlaybackVolume.h"
#include "platform/Thread.h"

namespace nativeaudio {

namespace {

using platform::SoundOk;
using platform::SoundResult;
using platform::StreamWait;

std::size_t otherBuffer(std::size_t index) noexcept {
    return PlaybackBufferCount - 1 - index;
}

// How long the sound written into `buffer` lasts.
std::uint32_t bufferMs(const platform::WaveBuffer& buffer) noexcept {
    return buffer.bufferLength * platform::MillisecondsPerSecond / platform::SpeechBytesPerSecond;
}

constexpr SoundResult NotOpen = platform::toResult(platform::SoundError::NotOpen);

}  // namespace

SoundResult WavePlayer::open() noexcept {
    paused.store(false);
    std::unique_ptr<platform::PlaybackStream> opened;
    if (const SoundResult code = openEngineStream(opened, operation.playDeviceId(), operation.playCancelSignal(),
                                                  PlaybackBufferCount, buffers, PlaybackBufferBytes, queue);
        code != SoundOk) {
        return code;
    }
    {
        std::lock_guard lock(deviceMutex);
        device = std::move(opened);
    }
    // A pause asked for while the device was being opened found nothing to
    // halt yet; it takes effect now.
    if (paused.load()) {
        if (const SoundResult code = device->pause(); code != SoundOk) {
            paused.store(false);
            queue.reportDeviceText(code);
        }
    }
    endOfStream = false;
    drained = false;
    lastWritten = {};
    queue.restartWrittenCount();
    return SoundOk;
}

void WavePlayer::run() noexcept {
    stopRequested.store(false);
    queue.clearStopped();
    operation.playingStarted();
    if (!waitForStart()) {
        return;
    }
    if (const SoundResult code = open(); code != SoundOk) {
        closeAfterFailure();
        // A stop during the opening gave it up: nothing failed.
        if (code != platform::toResult(platform::SoundError::Cancelled)) {
            operation.fail();
        }
        return;
    }
    awaitFullBlock(FirstBlockWaitMs);
    std::size_t current = 0;
    while (!operation.playStopRequested()) {
        if (operation.hasFailed()) {
            requestStop();
            operation.requestPlayStop();
        }
        if (stopRequested.load()) {
            resumeForStop();
            endOfStream = true;
            drained = true;
            finish();
            return;
        }
        const std::int16_t samples = popWithRetries(current);
        if (samples == 0 && endOfStream) {
            drained = true;
            finish();
            return;
        }
        if (samples > 0) {
            if (!writeBuffer(current, samples)) {
                return;
            }
            queue.countWrittenBuffer(samples);
            if (endOfStream) {
                updatePlayedTime();
                finish();
                return;
            }
            if (refillOther(current) == Run::Ended) {
                return;
            }
            updatePlayedTime();
        }
        current = otherBuffer(current);
        if (!waitForDevice()) {
            return;
        }
    }
    finish();
}

bool WavePlayer::waitForStart() noexcept {
    // playStartEvent comes with the first piece or the opened play file; a
    // stop request or a failure (e.g. a play file that cannot be opened) ends
    // the wait without opening the device.
    for (;;) {
        const Operation::StartWait woke = operation.awaitPlayStart(FailureCheckMs);
        if (operation.hasFailed() || stopRequested.load() || woke == Operation::StartWait::Stop) {
            return false;
        }
        if (woke == Operation::StartWait::Data) {
            return true;
        }
    }
}

// Waits at most `boundMs` until the queue holds a whole slot's worth or the
// stream's end mark, so that a stream fed in short pieces gets full buffers
// (see appendReadyBlocks); a stop or a failure ends the wait sooner.
void WavePlayer::awaitFullBlock(std::uint32_t boundMs) noexcept {
    for (std::uint32_t waited = 0; waited < boundMs; waited += FullBlockPollMs) {
        if (queue.holdsFullBlockOrEnd() || stopRequested.load() || operation.hasFailed() ||
            operation.restUntilPlayStop(FullBlockPollMs)) {
            return;
        }
    }
}

std::int16_t WavePlayer::popWithRetries(std::size_t index) noexcept {
    std::int16_t samples = 0;
    bool empty = queue.popBlock(buffers.samples(index), samples, endOfStream);
    for (int tries = 0; empty && tries < StarvedRetryLimit; ++tries) {
        // A device that went away while the stream is starved is noticed here.
        if (stopRequested.load() || operation.hasFailed() || deviceFailed() ||
            operation.restUntilPlayStop(StarvedRetryMs)) {
            break;
        }
        empty = queue.popBlock(buffers.samples(index), samples, endOfStream);
    }
    return empty ? 0 : appendReadyBlocks(index, samples);
}

// Short pieces fill a slot each. The buffer takes as many of the slots
// ready now as fit, so that the device holds more than a few frames: a
// server that plays in cycles longer than two such buffers (PipeWire's)
// would otherwise wait for more while the engine waits for a buffer back.
std::int16_t WavePlayer::appendReadyBlocks(std::size_t index, std::int16_t samples) noexcept {
    while (!endOfStream) {
        const std::int16_t next = queue.nextBlockSamples();
        if (next == 0 || samples + next > PlaySlotSamples) {
            break;
        }
        std::int16_t taken = 0;
        if (queue.popBlock(buffers.samples(index) + samples, taken, endOfStream)) {
            break;
        }
        samples = static_cast<std::int16_t>(samples + taken);
    }
    return samples;
}

bool WavePlayer::writeBuffer(std::size_t index, std::int16_t samples) noexcept {
    if (volumeLevel != nullptr) {
        // Only the level itself is handed over: relaxed.
        const std::int32_t gain = volumeGain(volumeLevel->load(std::memory_order_relaxed));
        if (gain != FullVolumeGain) {
            applyVolumeGain(buffers.samples(index), static_cast<std::size_t>(samples), gain);
        }
    }
    const auto bytes = static_cast<std::uint32_t>(samples) * static_cast<std::uint32_t>(sizeof(std::int16_t));
    buffers[index].bufferLength = bytes;
    if (const SoundResult code = device->write({buffers[index].data, bytes}); code != SoundOk) {
        endOnFailure(code);
        return false;
    }
    lastWritten[1] = lastWritten[0];
    lastWritten[0] = bytes;
    return true;
}

void WavePlayer::endOnFailure(SoundResult code) noexcept {
    closeAfterFailure();
    queue.setPlaybackError(code, operation.playDeviceId());
}

bool WavePlayer::hasRoom() noexcept {
    // A failure is left to the next wait to report.
    StreamWait outcome = StreamWait::TimedOut;
    return device->awaitRoom(PlaybackBufferBytes, 0, nullptr, outcome) == SoundOk && outcome == StreamWait::Ready;
}

WavePlayer::Run WavePlayer::refillOther(std::size_t& current) noexcept {
    // In steady play the other buffer is still playing. Only after a shortage
    // has the device given both back: then both are written in one pass and
    // the engine rests longer than one buffer lasts.
    const std::size_t other = otherBuffer(current);
    if (!hasRoom()) {
        return Run::GoesOn;
    }
    // The device plays the buffer just written meanwhile: a part of its
    // length may go to gathering short pieces into a full buffer.
    awaitFullBlock(bufferMs(buffers[current]) / 2);
    std::int16_t samples = 0;
    if (queue.popBlock(buffers.samples(other), samples, endOfStream)) {
        samples = 0;
    } else {
        samples = appendReadyBlocks(other, samples);
    }
    if (samples > 0) {
        if (!writeBuffer(other, samples)) {
            return Run::Ended;
        }
        queue.countWrittenBuffer(samples);
        updatePlayedTime();
        if (endOfStream) {
            finish();
            return Run::Ended;
        }
    } else if (endOfStream) {
        drained = true;
        finish();
        return Run::Ended;
    }
    // With both buffers written, rest longer than one lasts but not as long as
    // both: a fixed rest would starve the device when pieces are a few frames.
    std::uint32_t restMs = RefillRestMs;
    if (samples > 0) {
        restMs = std::min(restMs, (bufferMs(buffers[current]) + bufferMs(buffers[other])) * 2 / 3);
    }
    current = other;
    operation.restUntilPlayStop(restMs);
    return Run::GoesOn;
}

void WavePlayer::updatePlayedTime() noexcept {
    // The time lags the written buffers by the two the device may still hold.
    if (queue.writtenBuffers() > BuffersHeldByDevice) {
        queue.updatePlayedTime(BuffersHeldByDevice);
    }
}

bool WavePlayer::waitForDevice() noexcept {
    // The stream has room once the buffer before the last one written has
    // played; the wait ends early on a stop request, and looks for a failure
    // elsewhere every FailureCheckMs.
    for (;;) {
        StreamWait outcome = StreamWait::TimedOut;
        const SoundResult code =
            device->awaitRoom(PlaybackBufferBytes, FailureCheckMs, &operation.playCancelSignal(), outcome);
        if (code != SoundOk) {
            endOnFailure(code);
            return false;
        }
        if (outcome != StreamWait::TimedOut || operation.hasFailed()) {
            return true;
        }
    }
}

bool WavePlayer::deviceFailed() noexcept {
    const SoundResult failure = device->failure();
    if (failure == SoundOk) {
        return false;
    }
    queue.setPlaybackError(failure, operation.playDeviceId());
    return true;
}

void WavePlayer::awaitOneBuffer() noexcept {
    // The stream holds at most the last two buffers written (and what the
    // sound system keeps of them): the oldest has played once no more than
    // the newest is unplayed, or nothing when only one is held.
    std::uint64_t unplayed = 0;
    if (device->unplayedBytes(unplayed) != SoundOk || unplayed == 0) {
        return;
    }
    const std::uint64_t target = unplayed > lastWritten[0] ? lastWritten[0] : 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(DrainWaitMs);
    for (;;) {
        if (device->unplayedBytes(unplayed) != SoundOk || unplayed <= target) {
            return;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return;
        }
        platform::sleepMs(std::min<std::uint32_t>(static_cast<std::uint32_t>(left.count()), PlayedPollMs));
    }
}

void WavePlayer::awaitPlayedOut() noexcept {
    // The wait ends when the device has played every sample written, bounded
    // by the time those samples last and a margin; a stop or a failure ends
    // it at once.
    std::uint64_t unplayed = 0;
    if (device->unplayedBytes(unplayed) != SoundOk) {
        return;
    }
    const auto lasts =
        std::chrono::milliseconds(unplayed * platform::MillisecondsPerSecond / platform::SpeechBytesPerSecond);
    const auto deadline = std::chrono::steady_clock::now() + lasts + std::chrono::milliseconds(PlayOutMarginMs);
    for (;;) {
        if (stopRequested.load() || operation.hasFailed()) {
            return;
        }
        if (const SoundResult code = device->unplayedBytes(unplayed); code != SoundOk || unplayed == 0) {
            if (code != SoundOk) {
                deviceFailed();
            }
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline || operation.restUntilPlayStop(PlayedPollMs)) {
            return;
        }
    }
}

void WavePlayer::finish() noexcept {
    // At the end of a stream (or on a stop request) the device plays out one
    // more buffer, two when the final block had sound, and the time goes to
    // the full count. At the true end the device is asked to drain first, so
    // that a server that plays only whole cycles still plays the last
    // samples, and the engine waits until all is heard; a stop cuts at once.
    // A device that cannot drain is left to the reset below to report.
    if (!device) {
        freeBuffers();
        return;
    }
    const bool playOut = endOfStream && !stopRequested.load() && !operation.hasFailed() && device->drain() == SoundOk;
    if (endOfStream) {
        awaitOneBuffer();
        if (!drained) {
            queue.updatePlayedTime(1);
            awaitOneBuffer();
        }
        queue.updatePlayedTime(0);
    }
    if (playOut) {
        awaitPlayedOut();
    }
    // A device that failed on its own has had its text reported; the errors
    // of resetting and closing it are part of that failure, not new ones.
    const bool reportTeardown = device->failure() == SoundOk;
    const std::unique_ptr<platform::PlaybackStream> closing = takeDevice();
    SoundResult code = closing->reset();
    if (code != SoundOk) {
        closing->close();
    } else {
        code = closing->close();
    }
    freeBuffers();
    if (code != SoundOk && reportTeardown) {
        queue.setPlaybackError(code, operation.playDeviceId());
    }
}

std::unique_ptr<platform::PlaybackStream> WavePlayer::takeDevice() noexcept {
    std::lock_guard lock(deviceMutex);
    return std::move(device);
}

void WavePlayer::closeAfterFailure() noexcept {
    if (const std::unique_ptr<platform::PlaybackStream> closing = takeDevice()) {
        closing->reset();
        closing->close();
    }
    freeBuffers();
}

void WavePlayer::requestStop() noexcept {
    // Only a flag: the engine ends a pause itself, so a stop never waits on the
    // sound server from the caller's thread.
    stopRequested.store(true);
}

void WavePlayer::resumeForStop() noexcept {
    // A paused device gives nothing back; it plays on for the end of the stream.
    if (paused.exchange(false)) {
        if (const SoundResult code = device->resume(); code != SoundOk) {
            queue.reportDeviceText(code);
        }
    }
}

SoundResult WavePlayer::pause() noexcept {
    paused.store(true);
    std::lock_guard lock(deviceMutex);
    // Before the device is open there is nothing to halt yet; open() applies the mark.
    if (!device) {
        return SoundOk;
    }
    if (const SoundResult code = device->pause(); code != SoundOk && code != NotOpen) {
        paused.store(false);
        return code;
    }
    return SoundOk;
}

SoundResult WavePlayer::resume() noexcept {
    std::lock_guard lock(deviceMutex);
    if (device) {
        if (const SoundResult code = device->resume(); code != SoundOk && code != NotOpen) {
            return code;  // still halted
        }
    }
    paused.store(false);
    return SoundOk;
}

void playbackThread(Operation& operation, PlayQueue& queue, Registered<WavePlayer>& registration,
                    const std::atomic<float>* volume) {
    {
        WavePlayer player(operation, queue, volume);
        registration.set(&player);
        if (!operation.hasFailed()) {
            player.run();
        }
        operation.endFileThread();
        queue.finishOperation();
        registration.set(nullptr);
    }
    operation.playbackEnded();
}

}  // namespace nativeaudio
