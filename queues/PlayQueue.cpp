#include "queues/PlayQueue.h"

#include <algorithm>
#include <cstring>

#include "queues/Operation.h"
#include "platform/Thread.h"

namespace nativeaudio {

PlayQueue::PlayQueue(Operation& owner) noexcept : FrameQueue(owner) {}

void PlayQueue::reset() noexcept {
    BusyScope scope(transferBusy);
    stopped.store(false);
    lastFlags.fill(false);
    buffering.store(true);
    pushIdleEvent.set();
    restartPending.store(false);
    preroll = true;
    pushCount = 0;
    lastTaken.store(false);
}

bool PlayQueue::flush() noexcept {
    // The ring itself is emptied by the next push (restartStream); until then
    // popBlock hands nothing over, so nothing queued before the flush plays.
    restartPending.store(true);
    return true;
}

bool PlayQueue::pushBytes(const std::uint8_t* bytes, std::int32_t length, bool last) noexcept {
    if (length < 0 || length > MaxPieceBytes || (bytes == nullptr && length > 0)) {
        return false;
    }
    if (!transferBusy.tryAcquire()) {
        return false;
    }
    pushIdleEvent.reset();
    const bool accepted = pushPiece(bytes, length, last);
    pushIdleEvent.set();
    transferBusy.release();
    return accepted;
}

bool PlayQueue::pushPiece(const std::uint8_t* bytes, std::int32_t length, bool last) noexcept {
    const int frames = length / static_cast<int>(codec::FrameBytes);
    // A piece without a whole frame that does not end the stream has nothing
    // to play: it is taken and left out. Stored, its empty slot would make a
    // full ring look empty (or an empty one full) and lose the slots queued.
    const bool nothingToPlay = frames == 0 && !last;
    if (restartPending.load() && hasCodec()) {
        return nothingToPlay || restartStream(bytes, frames, last);
    }
    if (lastTaken.load()) {
        // The stream has ended; a restart (flush) begins a new one.
        reportText(PieceAfterLastText, {ErrorSource::Refused, 0});
        return false;
    }
    if (nothingToPlay) {
        return true;
    }
    const std::int16_t write = writeIndex.load(std::memory_order_relaxed);
    if (!hasCodec() || isFullAt(write)) {
        // Not an attempt: the producer waits for room and offers it again.
        operation.playQueueFull();
        buffering.store(false);
        return false;
    }
    ++pushCount;
    const bool inPreroll = preroll;
    if (pushCount > (inPreroll ? PrerollPieces : PacedPieces)) {
        pushCount = 0;
        preroll = false;
        return false;
    }
    storePiece(write, bytes, frames, last);
    lastTaken.store(last);
    writeIndex.store(nextIndex(write), std::memory_order_release);
    if (inPreroll) {
        operation.playDataReady();
    }
    return true;
}

bool PlayQueue::restartStream(const std::uint8_t* bytes, int frames, bool last) noexcept {
    // popBlock marks itself `popping` before it checks restartPending, so once
    // `popping` is seen clear here no pop touches the ring until the restart
    // is published by clearing restartPending.
    while (popping.load()) {
        if (popDoneEvent.wait(platform::WaitForever) == platform::WaitResult::Failed) {
            platform::sleepMs(1);
        }
    }
    for (std::atomic<std::int16_t>& count : sampleCounts) {
        count.store(0, std::memory_order_relaxed);
    }
    readIndex.store(0, std::memory_order_relaxed);
    codec->resetDecoder();
    storePiece(0, bytes, frames, last);
    lastTaken.store(last);
    writeIndex.store(1, std::memory_order_relaxed);
    restartPending.store(false);
    pushIdleEvent.set();
    countRestartPending.store(true, std::memory_order_release);
    updateTime(0);
    ++pushCount;
    // The engine may still wait for its first piece (a reset before any was
    // taken): the restarted stream starts it as a first piece does.
    operation.playDataReady();
    return true;
}

void PlayQueue::storePiece(std::int16_t index, const std::uint8_t* bytes, int frames, bool last) noexcept {
    codec->decodeFrames(bytes, slotSamples(index), static_cast<std::size_t>(frames));
    lastFlags[static_cast<std::size_t>(index)] = last;
    sampleCounts[static_cast<std::size_t>(index)].store(static_cast<std::int16_t>(frames * codec::FrameSamples),
                                                        std::memory_order_release);
}

bool PlayQueue::popBlock(std::int16_t* dst, std::int16_t& count, bool& last) noexcept {
    pushIdleEvent.wait(platform::WaitForever);
    popping.store(true);
    const bool taken = !restartPending.load() && takeSlot(dst, count, last);
    popping.store(false);
    popDoneEvent.set();
    if (!taken) {
        count = 0;
        return true;
    }
    operation.playRoomFreed();
    return false;
}

std::int16_t PlayQueue::nextBlockSamples() const noexcept {
    const std::int16_t read = readIndex.load(std::memory_order_relaxed);
    if (restartPending.load() || isEmptyAt(read)) {
        return 0;
    }
    return sampleCounts[static_cast<std::size_t>(read)].load(std::memory_order_acquire);
}

bool PlayQueue::holdsFullBlockOrEnd() const noexcept {
    if (restartPending.load()) {
        return false;
    }
    // Only the slots from the read index up to the write index are published;
    // equal indices are an empty ring, or a full one when that slot holds sound.
    const std::int16_t read = readIndex.load(std::memory_order_relaxed);
    const std::int16_t write = writeIndex.load(std::memory_order_acquire);
    std::size_t ready = static_cast<std::size_t>((write - read + QueueSlots) % QueueSlots);
    if (ready == 0 && sampleCounts[static_cast<std::size_t>(read)].load(std::memory_order_acquire) > 0) {
        ready = QueueSlots;
    }
    int samples = 0;
    for (std::size_t i = 0; i < ready; ++i) {
        const std::size_t slot = (static_cast<std::size_t>(read) + i) % QueueSlots;
        samples += sampleCounts[slot].load(std::memory_order_acquire);
        if (lastFlags[slot] || samples >= PlaySlotSamples) {
            return true;
        }
    }
    return false;
}

bool PlayQueue::takeSlot(std::int16_t* dst, std::int16_t& count, bool& last) noexcept {
    const std::int16_t read = readIndex.load(std::memory_order_relaxed);
    if (isEmptyAt(read)) {
        return false;
    }
    const auto slot = static_cast<std::size_t>(read);
    const std::int16_t samples = sampleCounts[slot].load(std::memory_order_acquire);
    std::memcpy(dst, slotSamples(read), static_cast<std::size_t>(samples) * sizeof(std::int16_t));
    count = samples;
    last = lastFlags[slot];
    sampleCounts[slot].store(0, std::memory_order_release);
    readIndex.store(nextIndex(read), std::memory_order_release);
    return true;
}

void PlayQueue::countWrittenBuffer(std::int32_t samples) noexcept {
    applyCountRestart();
    ++buffersWritten;
    samplesWritten += samples;
    newestBufferSamples[1] = newestBufferSamples[0];
    newestBufferSamples[0] = samples;
}

std::int32_t PlayQueue::writtenBuffers() noexcept {
    applyCountRestart();
    return buffersWritten;
}

void PlayQueue::updatePlayedTime(int unheard) noexcept {
    applyCountRestart();
    std::int64_t heard = samplesWritten;
    for (int i = 0; i < unheard && i < static_cast<int>(newestBufferSamples.size()); ++i) {
        heard -= newestBufferSamples[static_cast<std::size_t>(i)];
    }
    updateTimeFromSamples(std::max<std::int64_t>(heard, 0));
}

void PlayQueue::restartWrittenCount() noexcept {
    countRestartPending.store(false, std::memory_order_relaxed);
    buffersWritten = 0;
    samplesWritten = 0;
    newestBufferSamples.fill(0);
}

void PlayQueue::applyCountRestart() noexcept {
    if (countRestartPending.exchange(false, std::memory_order_acquire)) {
        restartWrittenCount();
    }
}

void PlayQueue::setPlaybackError(platform::SoundResult code, std::string_view deviceId) noexcept {
    setDeviceError(code, deviceId);
}

}  // namespace nativeaudio
