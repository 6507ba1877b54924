/*
 * Shared ring, time and error machinery for the record and play queues. prepare re-arms buffers,
 * codec, indices and time under transferBusy, then reports the zero time. Engine threads feed
 * updateTime or updateTimeFromSamples, which can be capped by limitTime. Errors are stored under
 * errorBusy and handed out once by takeError. The stop is handed out once by takeStopped after
 * finishOperation.
 */
#include "queues/FrameQueue.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "queues/Operation.h"

namespace nativeaudio {

FrameQueue::FrameQueue(Operation& owner) noexcept : operation(owner) {}

FrameQueue::~FrameQueue() {
    release();
}

bool FrameQueue::prepare(int samplesPerSlot) noexcept {
    bool allocated = true;
    {
        BusyScope scope(transferBusy);
        blockSize.store(samplesPerSlot);
        // Slots kept from an earlier operation are reused; allocated turns false if any missing
        // one could not be had, yet the codec is still tried below.
        allocated = allocateSlots();
        clearBeyondSlots();
        // The codec of an operation whose blocks stayed for the consumer
        // after its end is not the next one's.
        if (keptAtEnd.exchange(false)) {
            codec.reset();
        }
        if (!codec) {
            codec.reset(new (std::nothrow) codec::SpeechCodec());
            allocated = allocated && codec != nullptr;
        }
        elapsed.store(0.0);
        elapsedSampleCount.store(0);
        // Lifts a limit left by an earlier operation's full disk.
        timeLimitSamples.store(NoTimeLimit);
        writeIndex.store(0);
        readIndex.store(0);
        stopped.store(false);
        errorPending.store(false);
        timeChanged.store(true);
    }
    // The time 0 is the first report.
    operation.reportReady();
    // release takes transferBusy itself and the flag is not re-entrant, so it must run after the
    // scope above has let the flag go, or acquire would wait forever.
    if (!allocated) {
        release();
        setError(MemoryErrorText, {ErrorSource::Memory, 0});
    }
    return allocated;
}

bool FrameQueue::allocateSlots() noexcept {
    const auto bytes = static_cast<std::size_t>(blockSize.load()) * sizeof(std::int16_t);
    bool allocated = true;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (!slots[i]) {
            slots[i] = platform::MemoryBlock::allocate(bytes);
            allocated = allocated && static_cast<bool>(slots[i]);
        }
        // Every count at 0, together with equal indices, is the empty ring.
        sampleCounts[i].store(0, std::memory_order_relaxed);
    }
    return allocated;
}

void FrameQueue::release() noexcept {
    BusyScope scope(transferBusy);
    for (platform::MemoryBlock& slot : slots) {
        slot.free();
    }
    clearBeyondSlots();
    codec.reset();
}

void FrameQueue::updateTime(std::int32_t blocks) noexcept {
    updateTimeFromSamples(static_cast<std::int64_t>(blocks) * blockSize.load());
}

void FrameQueue::limitTime(std::int64_t samples) noexcept {
    // Only the engine's thread stores the time, so that a limited time never
    // falls; its next count applies the limit.
    timeLimitSamples.store(samples);
}

void FrameQueue::updateTimeFromSamples(std::int64_t samples) noexcept {
    const std::int64_t limit = timeLimitSamples.load();
    if (limit == NoTimeLimit) {
        // The previous count is used only to decide whether the frame number changed.
        const std::int64_t before = elapsedSampleCount.exchange(samples);
        elapsed.store(secondsOf(samples));
        timeChanged.store(true);
        // The waiting consumer counts whole frames: a step within one is no news to it.
        if (before / codec::FrameSamples != samples / codec::FrameSamples) {
            operation.reportReady();
        }
        return;
    }
    // A caller may have seen the time beyond the limit already (blocks still
    // queued when the disk filled): it stops there and never falls; so do
    // the samples behind it.
    const std::int64_t kept = std::min(samples, limit);
    std::int64_t counted = elapsedSampleCount.load();
    while (kept > counted && !elapsedSampleCount.compare_exchange_weak(counted, kept)) {
    }
    const double seconds = secondsOf(kept);
    double shown = elapsed.load();
    // The shown time only rises, and only the call that raised it reports, so a time already at
    // the limit stays silent.
    while (seconds > shown) {
        if (elapsed.compare_exchange_weak(shown, seconds)) {
            timeChanged.store(true);
            operation.reportReady();
            return;
        }
    }
}

double FrameQueue::secondsOf(std::int64_t samples) noexcept {
    // 2160 samples give 2160 × 100 × 0.0000625 = 13.5, floored to 13 hundredths, that is 0.13 s.
    const double hundredths = std::floor(static_cast<double>(samples) * HundredthsPerSecond * SecondsPerSample);
    return hundredths * SecondsPerHundredth;
}

bool FrameQueue::takeTime(double* out) noexcept {
    // The exchange clears the mark as it reads it, so two callers never both report the same
    // change.
    if (!timeChanged.exchange(false)) {
        return false;
    }
    out[0] = elapsed.load();
    return true;
}

bool FrameQueue::takeStopped(double* out) noexcept {
    if (!stopped.exchange(false)) {
        return false;
    }
    out[0] = elapsed.load();
    return true;
}

void FrameQueue::setError(std::string_view text) noexcept {
    setError(text, ErrorKind{});
}

void FrameQueue::setError(std::string_view text, ErrorKind kind) noexcept {
    // Differs from reportText only by marking the operation failed before the text is stored.
    operation.fail();
    storeText(text, kind);
}

void FrameQueue::storeText(std::string_view text, ErrorKind kind) noexcept {
    BusyScope scope(errorBusy);
    errorText.store(text);
    errorKind = kind;
    errorPending.store(true);
    // Setting the flag under errorBusy keeps text, kind and flag together, so a newer error
    // replaces an unreported one whole.
    operation.reportReady();
}

std::string_view FrameQueue::deviceText(platform::SoundResult code, std::string_view deviceId,
                                        std::string& storage) noexcept {
    // String building may throw inside a noexcept call. The returned view points into the caller's
    // storage, which must outlive its use.
    try {
        storage = platform::soundErrorText(code, deviceId);
        return storage;
    } catch (...) {
        return MemoryErrorText;  // the text itself could not be had
    }
}

void FrameQueue::setDeviceError(platform::SoundResult code, std::string_view deviceId) noexcept {
    std::string storage;
    setError(deviceText(code, deviceId, storage), {ErrorSource::Sound, code});
}

void FrameQueue::reportDeviceText(platform::SoundResult code) noexcept {
    std::string storage;
    storeText(deviceText(code, {}, storage), {ErrorSource::Sound, code});
}

void FrameQueue::reportText(std::string_view text, ErrorKind kind) noexcept {
    storeText(text, kind);
}

bool FrameQueue::takeError(char* out) noexcept {
    ErrorKind kind;
    return takeError(out, kind);
}

bool FrameQueue::takeError(char* out, ErrorKind& kind) noexcept {
    return takeError(std::span<char>(out, ErrorTextSize), kind);
}

bool FrameQueue::takeError(std::span<char> out, ErrorKind& kind) noexcept {
    // A quick check without the flag. The exchange under errorBusy decides, since another taker
    // may have won in between.
    if (!errorPending.load()) {
        return false;
    }
    BusyScope scope(errorBusy);
    if (!errorPending.exchange(false)) {
        return false;
    }
    errorText.copyTo(out);
    kind = errorKind;
    return true;
}

bool FrameQueue::isFullAt(std::int16_t write) const noexcept {
    const std::int16_t read = readIndex.load(std::memory_order_acquire);
    // Equal indices alone cannot tell full from empty. A nonzero count in that slot means the
    // producer has filled it and the consumer has not taken it.
    return write == read && sampleCounts[static_cast<std::size_t>(write)].load(std::memory_order_acquire) > 0;
}

bool FrameQueue::isEmptyAt(std::int16_t read) const noexcept {
    const std::int16_t write = writeIndex.load(std::memory_order_acquire);
    return read == write && sampleCounts[static_cast<std::size_t>(read)].load(std::memory_order_acquire) == 0;
}

std::int16_t FrameQueue::nextIndex(std::int16_t index) noexcept {
    // The last slot wraps to index 0.
    return static_cast<std::int16_t>((index + 1) % QueueSlots);
}

std::int16_t* FrameQueue::slotSamples(std::int16_t index) const noexcept {
    return reinterpret_cast<std::int16_t*>(slots[static_cast<std::size_t>(index)].data());
}

void FrameQueue::finishOperation() noexcept {
    if (keepsBlocksAtEnd()) {
        // Marks the codec for replacement at the next prepare, while the kept blocks stay
        // readable.
        keptAtEnd.store(true);
    } else {
        release();
    }
    operation.engineEnded();
    stopped.store(true);
    operation.reportReady();
}

}  // namespace nativeaudio
