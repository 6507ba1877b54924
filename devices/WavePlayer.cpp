#include "devices/WavePlayer.h"

#include <algorithm>
#include <chrono>

#include "control/AudioController.h"
#include "devices/DeviceOpening.h"

namespace nativeaudio {

namespace {

using platform::SoundOk;
using platform::SoundResult;
using platform::WaitResult;

constexpr int StartWake = 0;
constexpr int DeviceWake = 0;
constexpr int StopWake = 1;

std::size_t otherBuffer(std::size_t index) noexcept { return PlaybackBufferCount - 1 - index; }

}  // namespace

SoundResult WavePlayer::open(AudioController& controller) noexcept {
    paused.store(false);
    if (const SoundResult code =
            openDefaultDevice(device, deviceEvent, controller.playStopEvent, buffers, PlaybackBufferBytes,
                              controller.playQueue);
        code != SoundOk) {
        return code;
    }
    for (std::size_t i = 0; i < PlaybackBufferCount; ++i) {
        if (const SoundResult code = device.prepare(buffers[i]); code != SoundOk) {
            controller.playQueue.setPlaybackError(code);
            return code;
        }
    }
    // A pause asked for while the device was being opened found nothing to
    // halt yet; it takes effect now.
    if (paused.load()) {
        if (const SoundResult code = device.pause(); code != SoundOk) {
            paused.store(false);
            controller.playQueue.reportDeviceText(code);
        }
    }
    endOfStream = false;
    drained = false;
    controller.playQueue.restartBlockCount();
    deviceEvent.set();
    return SoundOk;
}

void WavePlayer::run(AudioController& controller) noexcept {
    stopRequested.store(false);
    controller.markPlaying();
    if (!waitForStart(controller)) {
        return;
    }
    if (const SoundResult code = open(controller); code != SoundOk) {
        closeAfterFailure();
        // A stop during the opening gave it up: nothing failed.
        if (code != platform::toResult(platform::SoundError::Cancelled)) {
            controller.failed.store(true);
        }
        return;
    }
    std::size_t current = 0;
    while (controller.playStopEvent.wait(0) == WaitResult::TimedOut) {
        if (controller.failed.load()) {
            requestStop();
            controller.playStopEvent.set();
        }
        if (stopRequested.load()) {
            resumeForStop(controller);
            endOfStream = true;
            drained = true;
            finish(controller);
            return;
        }
        const std::int16_t samples = popWithRetries(controller, current);
        if (samples == 0 && endOfStream) {
            drained = true;
            finish(controller);
            return;
        }
        if (samples > 0) {
            if (!writeBuffer(controller, current, samples)) {
                return;
            }
            controller.playQueue.countBlock();
            if (endOfStream) {
                updatePlayedTime(controller);
                finish(controller);
                return;
            }
            if (refillOther(controller, current)) {
                return;
            }
            updatePlayedTime(controller);
        }
        current = otherBuffer(current);
        waitForDevice(controller, current);
    }
    finish(controller);
}

bool WavePlayer::waitForStart(AudioController& controller) noexcept {
    // playStartEvent comes with the first piece or the opened play file; a
    // stop request or a failure (e.g. a play file that cannot be opened) ends
    // the wait without opening the device.
    for (;;) {
        const int woke = platform::waitAny({&controller.playStartEvent, &controller.playStopEvent}, FailureCheckMs);
        if (controller.failed.load() || stopRequested.load() ||
            controller.playStopEvent.wait(0) != WaitResult::TimedOut) {
            return false;
        }
        if (woke == StartWake) {
            return true;
        }
    }
}

std::int16_t WavePlayer::popWithRetries(AudioController& controller, std::size_t index) noexcept {
    std::int16_t samples = 0;
    bool empty = controller.playQueue.popBlock(buffers.samples(index), samples, endOfStream);
    for (int tries = 0; empty && tries < StarvedRetryLimit; ++tries) {
        // A device that went away while the stream is starved is noticed here.
        if (stopRequested.load() || controller.failed.load() || deviceFailed(controller) ||
            controller.playStopEvent.wait(StarvedRetryMs) != WaitResult::TimedOut) {
            break;
        }
        empty = controller.playQueue.popBlock(buffers.samples(index), samples, endOfStream);
    }
    return empty ? 0 : samples;
}

bool WavePlayer::writeBuffer(AudioController& controller, std::size_t index, std::int16_t samples) noexcept {
    buffers[index].bufferLength = static_cast<std::uint32_t>(samples) * sizeof(std::int16_t);
    if (const SoundResult code = device.write(buffers[index]); code != SoundOk) {
        closeAfterFailure();
        controller.playQueue.setPlaybackError(code);
        return false;
    }
    return true;
}

bool WavePlayer::refillOther(AudioController& controller, std::size_t& current) noexcept {
    // In steady play the other buffer is still playing. Only after a shortage
    // has the device given both back: then both are written in one pass and
    // the engine rests longer than one buffer lasts.
    const std::size_t other = otherBuffer(current);
    if (device.unprepare(buffers[other]) != SoundOk) {
        return false;
    }
    if (const SoundResult code = device.prepare(buffers[other]); code != SoundOk) {
        closeAfterFailure();
        controller.playQueue.setPlaybackError(code);
        return true;
    }
    std::int16_t samples = 0;
    if (controller.playQueue.popBlock(buffers.samples(other), samples, endOfStream)) {
        samples = 0;
    }
    if (samples > 0) {
        if (!writeBuffer(controller, other, samples)) {
            return true;
        }
        controller.playQueue.countBlock();
        updatePlayedTime(controller);
        if (endOfStream) {
            finish(controller);
            return true;
        }
    } else if (endOfStream) {
        drained = true;
        finish(controller);
        return true;
    }
    // With both buffers written, rest longer than one lasts but not as long as
    // both: a fixed rest would starve the device when pieces are a few frames.
    std::uint32_t restMs = RefillRestMs;
    if (samples > 0) {
        const std::uint32_t bothBytes = buffers[current].bufferLength + buffers[other].bufferLength;
        restMs = std::min(restMs, bothBytes * platform::MillisecondsPerSecond / platform::SpeechBytesPerSecond * 2 / 3);
    }
    current = other;
    controller.playStopEvent.wait(restMs);
    return false;
}

void WavePlayer::updatePlayedTime(AudioController& controller) noexcept {
    // The time lags the written buffers by the two the device may still hold.
    const std::int32_t written = controller.playQueue.countedBlocks();
    if (written > BuffersHeldByDevice) {
        controller.playQueue.updateTime(written - BuffersHeldByDevice);
    }
}

void WavePlayer::waitForDevice(AudioController& controller, std::size_t index) noexcept {
    // Waits until the device has given back the buffer to fill next; a buffer
    // the device does not hold needs no wait. The event is cleared before each
    // look, so a give-back between the look and the wait is never missed.
    for (;;) {
        deviceEvent.reset();
        if (!buffers[index].isQueued()) {
            return;
        }
        const int woke = platform::waitAny({&deviceEvent, &controller.playStopEvent}, FailureCheckMs);
        if (woke == StopWake || controller.failed.load() || (woke != DeviceWake && deviceFailed(controller))) {
            return;
        }
    }
}

bool WavePlayer::deviceFailed(AudioController& controller) noexcept {
    const SoundResult failure = device.failure();
    if (failure == SoundOk) {
        return false;
    }
    controller.playQueue.setPlaybackError(failure);
    return true;
}

void WavePlayer::awaitOneBuffer() noexcept {
    const std::size_t held = buffers.queuedCount();
    if (held == 0) {
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(DrainWaitMs);
    for (;;) {
        // Cleared before each look, so a give-back in between is never missed.
        deviceEvent.reset();
        if (buffers.queuedCount() < held) {
            return;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return;
        }
        deviceEvent.wait(static_cast<std::uint32_t>(left.count()));
    }
}

void WavePlayer::awaitPlayedOut(AudioController& controller) noexcept {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(PlayOutLimitMs);
    for (;;) {
        deviceEvent.reset();
        if (buffers.queuedCount() == 0 || stopRequested.load() || controller.failed.load()) {
            return;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return;
        }
        const auto wait = static_cast<std::uint32_t>(std::min<std::int64_t>(left.count(), FailureCheckMs));
        const int woke = platform::waitAny({&deviceEvent, &controller.playStopEvent}, wait);
        if (woke == StopWake || (woke != DeviceWake && deviceFailed(controller))) {
            return;
        }
    }
}

void WavePlayer::finish(AudioController& controller) noexcept {
    // At the end of a stream (or on a stop request) the device plays out one
    // more buffer, two when the final block had sound, and the time goes to
    // the full count. At the true end the device is asked to drain first, so
    // that a server that plays only whole cycles still plays the last
    // samples, and the engine waits until all is heard; a stop cuts at once.
    // A device that cannot drain is left to the reset below to report.
    const bool playOut = endOfStream && !stopRequested.load() && !controller.failed.load() && device.isOpen() &&
                         device.drain() == SoundOk;
    if (endOfStream) {
        awaitOneBuffer();
        if (!drained) {
            controller.playQueue.updateTime(std::max<std::int32_t>(controller.playQueue.countedBlocks() - 1, 0));
            awaitOneBuffer();
        }
        controller.playQueue.updateTime(controller.playQueue.countedBlocks());
    }
    if (playOut) {
        awaitPlayedOut(controller);
    }
    if (device.isOpen()) {
        if (const SoundResult code = device.reset(); code != SoundOk) {
            device.close();
            freeBuffers();
            controller.playQueue.setPlaybackError(code);
            return;
        }
    }
    if (device.isOpen()) {
        if (const SoundResult code = device.close(); code != SoundOk) {
            controller.playQueue.setPlaybackError(code);
        }
    }
    freeBuffers();
}

void WavePlayer::closeAfterFailure() noexcept {
    if (device.isOpen()) {
        device.reset();
        device.close();
    }
    freeBuffers();
}

void WavePlayer::requestStop() noexcept {
    // Only a flag: the engine ends a pause itself, so a stop never waits on the
    // sound server from the caller's thread.
    stopRequested.store(true);
}

void WavePlayer::resumeForStop(AudioController& controller) noexcept {
    // A paused device gives nothing back; it plays on for the end of the stream.
    if (paused.exchange(false)) {
        if (const SoundResult code = device.restart(); code != SoundOk) {
            controller.playQueue.reportDeviceText(code);
        }
    }
}

SoundResult WavePlayer::pause() noexcept {
    paused.store(true);
    const SoundResult code = device.pause();
    // Before the device is open there is nothing to halt yet; open() clears the mark.
    if (code != SoundOk && code != platform::toResult(platform::SoundError::NotOpen)) {
        paused.store(false);
        return code;
    }
    return SoundOk;
}

SoundResult WavePlayer::resume() noexcept {
    const SoundResult code = device.restart();
    if (code != SoundOk && code != platform::toResult(platform::SoundError::NotOpen)) {
        return code;  // still halted
    }
    paused.store(false);
    return SoundOk;
}

void playbackThread(AudioController* controller) {
    AudioController& c = *controller;
    {
        WavePlayer player;
        c.player.set(&player);
        if (!player.hasEvents()) {
            c.playQueue.setError(MemoryErrorText);
        }
        if (!c.failed.load()) {
            player.run(c);
        }
        c.stopFileThread();
        c.playQueue.finishOperation();
        c.player.set(nullptr);
    }
    c.playDoneEvent.set();
    AudioController::endOfThread(controller);
}

}  // namespace nativeaudio
