/*
 * Turns calls from the capture and playback classes into calls on a backend SoundStream and makes
 * every one of them return a result code instead of throwing. Each device operation runs under the
 * object's mutex. Operations other than close and unprepare first report any failure the stream
 * has stored. This layer keeps BufferPrepared and BufferQueued in the WaveBuffer flags itself, so
 * the argument checks on buffers never reach the backend. The free functions ask the current
 * backend about the sound system as a whole and return 0, false or a result code when there is
 * none.
 */
#include "platform/WaveDevice.h"

#include <chrono>
#include <cstring>
#include <new>

#include "platform/SoundBackend.h"
#include "platform/Thread.h"

namespace nativeaudio::platform {

namespace {

// Named results shared by several operations below.
constexpr SoundResult NoDriver = toResult(SoundError::NoDriver);
constexpr SoundResult NotOpen = toResult(SoundError::NotOpen);
constexpr SoundResult OutOfMemory = toResult(SoundError::OutOfMemory);
// How often waitUntilPlayed asks how much is still unplayed.
constexpr std::uint32_t PlayedPollMs = 5;

// Backends may allocate; nothing is allowed to throw into the caller.
template <typename Operation>
SoundResult guarded(Operation&& operation) noexcept {
    try {
        return operation();
    } catch (const std::bad_alloc&) {
        // Allocation failure keeps its own code; any other exception becomes Unspecified.
        return OutOfMemory;
    } catch (...) {
        return toResult(SoundError::Unspecified);
    }
}

// Reports 0 both when there is no backend and when the backend throws, so callers cannot tell the
// two apart.
std::uint32_t deviceCount(WaveDirection direction) noexcept {
    try {
        const auto backend = currentSoundBackend();
        return backend ? backend->deviceCount(direction) : 0;
    } catch (...) {
        return 0;
    }
}

SoundResult defaultCaps(WaveDirection direction, WaveDeviceCaps* caps) noexcept {
    return guarded([&] {
        const auto backend = currentSoundBackend();
        if (!backend) {
            return NoDriver;
        }
        // The backend always gets a struct to fill, even when the caller passed null and only
        // wants the result code.
        WaveDeviceCaps local;
        const SoundResult result = backend->defaultCaps(direction, caps ? *caps : local);
        return result;
    });
}

// Once a device has failed on its own, every operation but close and
// unprepare reports that failure, whatever the backend would answer.
SoundResult failureOf(const SoundStream& stream) noexcept {
    // An exception while reading the failure becomes a failure code too, so the caller then stops
    // just as for a lost device.
    return guarded([&] { return stream.failure(); });
}

}  // namespace

// False when there is no backend, when it is not installed, or when asking throws.
bool soundSystemInstalled() noexcept {
    try {
        const auto backend = currentSoundBackend();
        return backend && backend->isInstalled();
    } catch (...) {
        return false;
    }
}

std::uint32_t waveInDeviceCount() noexcept {
    return deviceCount(WaveDirection::Input);
}
std::uint32_t waveOutDeviceCount() noexcept {
    return deviceCount(WaveDirection::Output);
}

SoundResult waveInDefaultCaps(WaveDeviceCaps* caps) noexcept {
    return defaultCaps(WaveDirection::Input, caps);
}
SoundResult waveOutDefaultCaps(WaveDeviceCaps* caps) noexcept {
    return defaultCaps(WaveDirection::Output, caps);
}

WaveDevice::WaveDevice(WaveDirection direction) noexcept : direction_(direction) {}

// Reset comes before close so that buffers still held are given back first; both results are
// ignored and the stream is dropped either way.
WaveDevice::~WaveDevice() {
    std::lock_guard lock(mutex_);
    if (stream_) {
        guarded([&] { return stream_->reset(); });
        guarded([&] { return stream_->close(); });
        stream_.reset();
    }
}

bool WaveDevice::isOpen() const noexcept {
    std::lock_guard lock(mutex_);
    return stream_ != nullptr;
}

SoundResult WaveDevice::open(const WaveFormat& format, Event& deviceEvent) noexcept {
    std::lock_guard lock(mutex_);
    // opening_ is checked as well, so this cannot start while an openOn is running outside the
    // lock.
    if (stream_ || opening_) {
        return toResult(SoundError::DeviceBusy);
    }
    // The defaulted == compares every field, so a format that differs from SpeechFormat in any
    // field, even averageBytesPerSecond, is refused.
    if (!(format == SpeechFormat)) {
        return toResult(SoundError::BadFormat);
    }
    return guarded([&] {
        const auto backend = currentSoundBackend();
        if (!backend) {
            return NoDriver;
        }
        // Unlike openOn, this opening runs under the lock and the backend fills stream_ directly.
        return backend->open(direction_, deviceEvent, stream_);
    });
}

SoundResult WaveDevice::openDefault(const WaveFormat& format, Event& deviceEvent, Event& cancel,
                                    OpenStep& failedStep) noexcept {
    return openDevice(format, {}, deviceEvent, cancel, failedStep);
}

SoundResult WaveDevice::openDevice(const WaveFormat& format, std::string_view deviceId, Event& deviceEvent,
                                   Event& cancel, OpenStep& failedStep) noexcept {
    return openOn(nullptr, format, deviceId, deviceEvent, cancel, failedStep);
}

SoundResult WaveDevice::openOn(SoundBackend* backend, const WaveFormat& format, std::string_view deviceId,
                               Event& deviceEvent, Event& cancel, OpenStep& failedStep) noexcept {
    // Set first so that the early refusals below (busy, bad format) are reported as failing at the
    // open step.
    failedStep = OpenStep::Open;
    {
        std::lock_guard lock(mutex_);
        if (stream_ || opening_) {
            return toResult(SoundError::DeviceBusy);
        }
        if (!(format == SpeechFormat)) {
            return toResult(SoundError::BadFormat);
        }
        // Reserves the object: a second opening gets DeviceBusy, while other calls still find
        // stream_ null and answer NotOpen.
        opening_ = true;
    }
    // The opening may wait on the sound server; it runs without the lock, so
    // a pause or a failure check from another thread is not held up by it.
    std::unique_ptr<SoundStream> opened;
    const SoundResult result = guarded([&] {
        const auto current = currentSoundBackend();
        // current is fetched and kept in scope even when an explicit backend was given.
        SoundBackend* const chosen = backend != nullptr ? backend : current.get();
        if (chosen == nullptr) {
            // With no backend at all this reports NoDevice at OpenStep::Count, whereas open()
            // reports NoDriver.
            failedStep = OpenStep::Count;
            return toResult(SoundError::NoDevice);
        }
        return chosen->openDevice(direction_, std::string(deviceId), deviceEvent, cancel, opened, failedStep);
    });
    // opening_ is cleared on every path, failures included, so the object can be opened again; a
    // failed opening's stream is discarded and never stored.
    std::lock_guard lock(mutex_);
    opening_ = false;
    if (result == SoundOk) {
        stream_ = std::move(opened);
    }
    return result;
}

SoundResult WaveDevice::prepare(WaveBuffer& buffer) noexcept {
    std::lock_guard lock(mutex_);
    if (!stream_) {
        return NotOpen;
    }
    // Checked before the failure check, so bad arguments report InvalidParameter even on a failed
    // device.
    if (buffer.data == nullptr || buffer.bufferLength == 0) {
        return toResult(SoundError::InvalidParameter);
    }
    // The failure check comes before the already-prepared shortcut, so after a failure even a
    // prepared buffer reports the failure code.
    if (const SoundResult failed = failureOf(*stream_); failed != SoundOk) {
        return failed;
    }
    if (buffer.isPrepared()) {
        return SoundOk;
    }
    const SoundResult result = guarded([&] { return stream_->prepare(buffer); });
    if (result == SoundOk) {
        buffer.flags.fetch_or(BufferPrepared);
    }
    return result;
}

SoundResult WaveDevice::unprepare(WaveBuffer& buffer) noexcept {
    std::lock_guard lock(mutex_);
    if (!stream_) {
        return NotOpen;
    }
    // No failure check here, so buffers can still be released after the device has failed; a
    // queued buffer is refused before anything else is looked at.
    if (buffer.isQueued()) {
        return toResult(SoundError::StillPlaying);
    }
    if (!buffer.isPrepared()) {
        return SoundOk;
    }
    const SoundResult result = guarded([&] { return stream_->unprepare(buffer); });
    if (result == SoundOk) {
        buffer.flags.fetch_and(~BufferPrepared);
    }
    return result;
}

SoundResult WaveDevice::submit(WaveBuffer& buffer) noexcept {
    std::lock_guard lock(mutex_);
    if (!stream_) {
        return NotOpen;
    }
    if (!buffer.isPrepared()) {
        return toResult(SoundError::Unprepared);
    }
    if (buffer.isQueued()) {
        return toResult(SoundError::StillPlaying);
    }
    if (const SoundResult failed = failureOf(*stream_); failed != SoundOk) {
        return failed;
    }
    // Queued is set before the backend sees the buffer, because the device may give it back from
    // its own thread before submit returns. Setting the flags afterwards would overwrite its
    // BufferDone. For example, flags Prepared|Done (0x03) become Prepared|Queued (0x12).
    const std::uint32_t before = buffer.flags.load();
    buffer.flags.store((before & ~BufferDone) | BufferQueued);
    const SoundResult result = guarded([&] { return stream_->submit(buffer); });
    if (result != SoundOk) {
        // The flags go back exactly as they were, BufferDone included: 0x12 becomes 0x03 again.
        buffer.flags.store(before);  // refused: the buffer stays with the caller
    }
    return result;
}

SoundResult WaveDevice::control(SoundResult (SoundStream::*operation)()) noexcept {
    // Adapts a member-function pointer to the general overload, so both forms share one lock and
    // one failure check.
    return control([operation](SoundStream& stream) { return (stream.*operation)(); });
}

SoundResult WaveDevice::control(const std::function<SoundResult(SoundStream&)>& operation) noexcept {
    std::lock_guard lock(mutex_);
    if (!stream_) {
        return NotOpen;
    }
    if (const SoundResult failed = failureOf(*stream_); failed != SoundOk) {
        return failed;
    }
    // The operation runs while the lock is held, so it must not call back into this object.
    return guarded([&] { return operation(*stream_); });
}

SoundResult WaveDevice::controlSoon(SoundResult (SoundStream::*operation)()) noexcept {
    // Tried every millisecond rather than a timed lock, which the thread
    // checker cannot follow.
    std::unique_lock lock(mutex_, std::defer_lock);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ControlWaitMs);
    // Gives up after about ControlWaitMs (300 ms) of one-millisecond sleeps; unique_lock releases
    // the mutex on every return once it has been taken.
    while (!lock.try_lock()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return toResult(SoundError::TimedOut);
        }
        sleepMs(1);
    }
    if (!stream_) {
        return NotOpen;
    }
    if (const SoundResult failed = failureOf(*stream_); failed != SoundOk) {
        return failed;
    }
    return guarded([&] { return (stream_.get()->*operation)(); });
}

SoundResult WaveDevice::reset() noexcept {
    return control(&SoundStream::reset);
}

// No failure check, so a failed device can still be closed; stream_ is dropped whatever the
// backend answers.
SoundResult WaveDevice::close() noexcept {
    std::lock_guard lock(mutex_);
    if (!stream_) {
        return NotOpen;
    }
    const SoundResult result = guarded([&] { return stream_->close(); });
    stream_.reset();
    return result;
}

// A device that is not open, or that has been closed, reports SoundOk.
SoundResult WaveDevice::failure() const noexcept {
    std::lock_guard lock(mutex_);
    return stream_ ? stream_->failure() : SoundOk;
}

SoundResult WaveIn::start() noexcept {
    return control(&SoundStream::start);
}
SoundResult WaveOut::pause() noexcept {
    // Uses the time-bounded lock, so a long-running call from another thread makes this return
    // TimedOut instead of waiting.
    return controlSoon(&SoundStream::pause);
}
SoundResult WaveOut::restart() noexcept {
    return controlSoon(&SoundStream::restart);
}
SoundResult WaveOut::drain() noexcept {
    return control(&SoundStream::drain);
}

SoundResult WaveOut::unplayedSamples(std::uint64_t& samples) noexcept {
    std::uint64_t bytes = 0;
    const SoundResult result = control([&](SoundStream& stream) { return stream.unplayedBytes(bytes); });
    // Bytes become samples at 2 bytes each: 3200 unplayed bytes give 1600 samples. On any error
    // the count is 0 and the error is returned.
    samples = result == SoundOk ? bytes / SpeechBytesPerSample : 0;
    return result;
}

SoundResult WaveOut::waitUntilPlayed(std::uint32_t timeoutMs) noexcept {
    // The deadline is taken before the drain, so the drain's own time counts against timeoutMs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    if (const SoundResult result = drain(); result != SoundOk) {
        return result;
    }
    // Asked again and again, each time under the lock for a moment only, so
    // that a pause, reset or close from another thread is not held up.
    for (;;) {
        std::uint64_t unplayed = 0;
        if (const SoundResult result = unplayedSamples(unplayed); result != SoundOk) {
            return result;
        }
        // control checks the failure only before its call, so this catches a failure that began
        // during the query.
        if (const SoundResult failed = failure(); failed != SoundOk) {
            return failed;
        }
        // Also reached when a reset from another thread has thrown away the unplayed sound.
        if (unplayed == 0) {
            return SoundOk;
        }
        // The deadline is checked only after a query, so even timeoutMs 0 asks once and returns
        // SoundOk when nothing is left.
        if (std::chrono::steady_clock::now() >= deadline) {
            return toResult(SoundError::TimedOut);
        }
        sleepMs(PlayedPollMs);
    }
}

}  // namespace nativeaudio::platform
