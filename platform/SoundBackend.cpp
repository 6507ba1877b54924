/*
 * Gives SoundBackend its shared open and listing paths, and keeps the process-wide choice of
 * backend. openDevice reduces a request to openDefault, which checks cancellation and device
 * count, queries caps and then calls the backend's open, recording in failedStep the step it
 * reached. openCapture and openPlayback hand the work to the buffered stream classes.
 * currentSoundBackend returns whatever installSoundBackend set, otherwise a system backend made on
 * first use and then kept.
 */
#include "platform/SoundBackend.h"

#include <algorithm>
#include <mutex>

#include "platform/BufferedCaptureStream.h"
#include "platform/BufferedPlaybackStream.h"
#include "platform/SystemSoundBackend.h"

namespace nativeaudio::platform {

namespace {

// The installed and fallback backends are kept apart, so restoring the default reuses the system
// backend made before instead of making another.
struct BackendSelection {
    std::mutex mutex;
    std::shared_ptr<SoundBackend> installed;  // null: use the default
    std::shared_ptr<SoundBackend> fallback;   // the default, made on first use
};

BackendSelection& selection() {
    static BackendSelection instance;
    return instance;
}

}  // namespace

// Clears BufferQueued and sets BufferDone in one atomic step, keeping every other flag bit; the
// loop retries when another thread changed the flags in between, and release order publishes
// earlier writes to the buffer.
void giveBackBuffer(WaveBuffer& buffer, std::uint32_t bytesRecorded) noexcept {
    std::uint32_t flags = buffer.flags.load(std::memory_order_relaxed);
    while (!buffer.flags.compare_exchange_weak(flags, (flags & ~BufferQueued) | BufferDone, std::memory_order_release,
                                               std::memory_order_relaxed)) {
    }
    buffer.bytesRecorded.store(bytesRecorded, std::memory_order_release);
}

SoundResult SoundBackend::openDefault(WaveDirection direction, Event& event, Event& cancel,
                                      std::unique_ptr<SoundStream>& stream, OpenStep& failedStep) {
    constexpr SoundResult Cancelled = toResult(SoundError::Cancelled);
    // A cancel or a missing device is reported as the Count step.
    failedStep = OpenStep::Count;
    // Anything but TimedOut counts as cancelled, including a cancel event that could not be
    // created (Failed).
    if (cancel.wait(0) != WaitResult::TimedOut) {
        return Cancelled;
    }
    if (deviceCount(direction) == 0) {
        return toResult(SoundError::NoDevice);
    }
    failedStep = OpenStep::Caps;
    WaveDeviceCaps caps;
    if (const SoundResult result = defaultCaps(direction, caps); result != SoundOk) {
        return result;
    }
    // Checked again after the caps query, so a cancel during it stops before a device is opened.
    if (cancel.wait(0) != WaitResult::TimedOut) {
        return Cancelled;
    }
    failedStep = OpenStep::Open;
    return open(direction, event, stream);
}

SoundResult SoundBackend::openDevice(WaveDirection direction, const std::string& deviceId, Event& event, Event& cancel,
                                     std::unique_ptr<SoundStream>& stream, OpenStep& failedStep) {
    if (deviceId.empty()) {
        return openDefault(direction, event, cancel, stream, failedStep);
    }
    // Listing the devices counts as the Caps step.
    failedStep = OpenStep::Caps;
    std::vector<SoundDeviceInfo> devices;
    if (const SoundResult result = listDevices(direction, devices); result != SoundOk) {
        return result;
    }
    const auto found = std::find_if(devices.begin(), devices.end(),
                                    [&](const SoundDeviceInfo& device) { return device.id == deviceId; });
    if (found == devices.end()) {
        return toResult(SoundError::NoDevice);
    }
    // This base version opens a device by identifier only when it is the default one; any other
    // listed device is NotSupported.
    if (!found->isDefault) {
        return toResult(SoundError::NotSupported);
    }
    // openDefault sets failedStep afresh and repeats its own checks.
    return openDefault(direction, event, cancel, stream, failedStep);
}

SoundResult SoundBackend::openCapture(const std::string& deviceId, const StreamLayout& layout, Event& cancel,
                                      std::unique_ptr<CaptureStream>& stream, OpenStep& failedStep) {
    return BufferedCaptureStream::open(*this, deviceId, layout, cancel, stream, failedStep);
}

SoundResult SoundBackend::openPlayback(const std::string& deviceId, const StreamLayout& layout, Event& cancel,
                                       std::unique_ptr<PlaybackStream>& stream, OpenStep& failedStep) {
    return BufferedPlaybackStream::open(*this, deviceId, layout, cancel, stream, failedStep);
}

// Reports at most the default device, built from its caps. NoDevice becomes success with nothing
// appended, so an empty list means no device. Entries are appended to what `devices` already
// holds.
SoundResult SoundBackend::listDevices(WaveDirection direction, std::vector<SoundDeviceInfo>& devices) {
    WaveDeviceCaps caps;
    if (const SoundResult result = defaultCaps(direction, caps); result != SoundOk) {
        return result == toResult(SoundError::NoDevice) ? SoundOk : result;
    }
    SoundDeviceInfo info;
    info.name = caps.name;
    info.isDefault = true;
    info.channels = caps.channels;
    devices.push_back(std::move(info));
    return SoundOk;
}

// The lock is held while the fallback is made, so only one is made. If making it throws, null is
// returned and fallback stays empty, so the next call tries again.
std::shared_ptr<SoundBackend> currentSoundBackend() noexcept {
    BackendSelection& s = selection();
    std::lock_guard lock(s.mutex);
    if (s.installed) {
        return s.installed;
    }
    if (!s.fallback) {
        try {
            s.fallback = makeSystemSoundBackend();
        } catch (...) {
            return nullptr;
        }
    }
    return s.fallback;
}

void installSoundBackend(std::shared_ptr<SoundBackend> backend) noexcept {
    BackendSelection& s = selection();
    std::lock_guard lock(s.mutex);
    s.installed = std::move(backend);
}

// Installing null makes currentSoundBackend return the fallback again.
void restoreDefaultSoundBackend() noexcept {
    installSoundBackend(nullptr);
}

}  // namespace nativeaudio::platform
