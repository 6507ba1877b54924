/*
 * Moves audio from the capture thread to one consumer at a time. pushBlock copies each 720-sample
 * block into the slot at writeIndex and publishes it. With the backlog open, a block that meets
 * full slots is queued behind them instead; otherwise it is counted as dropped. popFrames runs
 * under transferBusy: it encodes the oldest slot before any backlog block, feeds the optional PCM
 * tap, frees the slot and signals blockTakenEvent, which awaitRoom waits on. The pusher raises the
 * peak, and takePeak reads and clears it.
 */
#include "queues/RecordQueue.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "queues/Operation.h"

namespace nativeaudio {

namespace {

// std::abs of -32768 gives 32768 in 32 bits, which int16 cannot hold, so blockPeak clamps to this.
constexpr std::int32_t PeakLimit = std::numeric_limits<std::int16_t>::max();

}  // namespace

RecordQueue::RecordQueue(Operation& owner, Backlog backlog) noexcept : FrameQueue(owner), backlogPolicy(backlog) {}

void RecordQueue::pushBlock(const std::int16_t* samples) noexcept {
    const std::int16_t write = writeIndex.load(std::memory_order_relaxed);
    const bool slotsFull = isFullAt(write);
    // Once a block waits in the backlog, later blocks join it even if a slot has freed, so blocks
    // are never taken out of order.
    if (backlogOpen.load() && (slotsFull || !backlogBlocks.isEmpty())) {
        if (backlogBlocks.push(samples)) {
            raisePeak(blockPeak(samples));
            operation.reportReady();
        } else {
            dropped.fetch_add(1, std::memory_order_relaxed);
        }
        return;
    }
    if (slotsFull) {
        dropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // Samples and count are written before writeIndex is released, so a consumer that sees the new
    // index also sees the whole block.
    std::memcpy(slotSamples(write), samples, RecordBlockSamples * sizeof(std::int16_t));
    raisePeak(blockPeak(samples));
    sampleCounts[static_cast<std::size_t>(write)].store(RecordBlockSamples, std::memory_order_release);
    writeIndex.store(nextIndex(write), std::memory_order_release);
    operation.reportReady();
}

std::int16_t RecordQueue::blockPeak(const std::int16_t* samples) noexcept {
    std::int32_t level = 0;
    for (int i = 0; i < RecordBlockSamples; ++i) {
        level = std::max(level, std::abs(static_cast<std::int32_t>(samples[i])));
    }
    return static_cast<std::int16_t>(std::min(level, PeakLimit));
}

void RecordQueue::raisePeak(std::int16_t level) noexcept {
    std::int16_t current = peak.load(std::memory_order_relaxed);
    // On failure compare_exchange_weak reloads current, so the loop ends once the stored peak is
    // at least level or this thread has stored it; a spurious failure only retries.
    while (level > current && !peak.compare_exchange_weak(current, level, std::memory_order_relaxed)) {
    }
}

std::int16_t RecordQueue::takePeak() noexcept {
    // Reading and clearing happen in one step, so a peak raised meanwhile is reported either now
    // or by the next call.
    return peak.exchange(0, std::memory_order_relaxed);
}

bool RecordQueue::popFrames(std::uint8_t* out) noexcept {
    // Only one consumer may encode at a time, since the encoder state must see frames in order.
    if (!transferBusy.tryAcquire()) {
        return false;
    }
    // The backlog is looked at first: while it holds blocks the producer adds
    // none to the slots, so the slots' blocks found after that are older.
    const std::int16_t* backlogged = backlogBlocks.oldest();
    const std::int16_t read = readIndex.load(std::memory_order_relaxed);
    const bool fromSlot = hasCodec() && !isEmptyAt(read);
    const bool fromBacklog = hasCodec() && !fromSlot && backlogged != nullptr;
    if (fromSlot || fromBacklog) {
        const std::int16_t* samples = fromSlot ? slotSamples(read) : backlogged;
        encodeBlock(samples, out);
        // The tap gets the samples before the slot is freed below, because once readIndex moves
        // the capture thread may overwrite them.
        if (PcmTap* tap = pcmTap.load(std::memory_order_acquire); tap != nullptr) {
            tap->offer(samples);
            operation.reportReady();
        }
        if (fromSlot) {
            sampleCounts[static_cast<std::size_t>(read)].store(0, std::memory_order_release);
            readIndex.store(nextIndex(read), std::memory_order_release);
        } else {
            backlogBlocks.pop();
        }
        taken.fetch_add(1);
    }
    transferBusy.release();
    if (fromSlot || fromBacklog) {
        blockTakenEvent.set();
    }
    return fromSlot || fromBacklog;
}

void RecordQueue::clearBeyondSlots() noexcept {
    // Frees the backlog's blocks and closes it; until openBacklog runs again, blocks that meet
    // full slots are dropped.
    backlogBlocks.release();
    backlogOpen.store(false);
}

bool RecordQueue::awaitRoom(std::uint32_t timeoutMs, platform::Event& wake) noexcept {
    // A signal left over from an earlier take only costs another look.
    constexpr int TakenWake = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (!isFull()) {
            return true;
        }
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        // Any outcome but the taken signal (the wake event, a timeout or a failed wait) ends the
        // loop with one last look at the slots.
        if (left <= 0 || platform::waitAny({&blockTakenEvent, &wake}, static_cast<std::uint32_t>(left)) != TakenWake) {
            return !isFull();
        }
    }
}

void RecordQueue::encodeBlock(const std::int16_t* samples, std::uint8_t* out) noexcept {
    // The encoder carries state from frame to frame: frames strictly in order.
    codec->encodeFrames(samples, out, FramesPerRecordBlock);
}

bool RecordQueue::restartTime() noexcept {
    restartBlockCount();
    updateTime(0);
    return true;
}

void RecordQueue::setCaptureError(platform::SoundResult code, std::string_view deviceId) noexcept {
    setDeviceError(code, deviceId);
}

bool RecordQueue::tapPcm() noexcept {
    if (pcmTap.load(std::memory_order_acquire) != nullptr) {
        return true;
    }
    // nothrow new yields nullptr when memory runs out; that null is published and reported as
    // false, and a later call tries again.
    pcmTapOwner.reset(new (std::nothrow) PcmTap());
    pcmTap.store(pcmTapOwner.get(), std::memory_order_release);
    return pcmTapOwner != nullptr;
}

bool RecordQueue::takePcm(std::int16_t* out) noexcept {
    PcmTap* tap = pcmTap.load(std::memory_order_acquire);
    return tap != nullptr && tap->take(out);
}

std::uint32_t RecordQueue::droppedPcmBlocks() const noexcept {
    const PcmTap* tap = pcmTap.load(std::memory_order_acquire);
    return tap != nullptr ? tap->droppedBlocks() : 0;
}

}  // namespace nativeaudio
