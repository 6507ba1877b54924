#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "codec/SpeechCodec.h"
#include "platform/DeviceMemory.h"
#include "platform/SoundError.h"
#include "queues/AudioConstants.h"
#include "queues/BusyFlag.h"
#include "queues/ErrorKind.h"
#include "queues/ErrorText.h"

namespace nativeaudio {

class Operation;

// Common base of RecordQueue and PlayQueue: a ring of ten sample slots between
// a device thread and the Java or file side, the queue's own codec, the
// progress time, the once-only stop report and the operation's error text.
//
// Ring rules: the queue is full when writeIndex == readIndex and that slot's
// count is above 0, empty when the indices are equal and the count is 0. The
// producer fills slots[writeIndex], stores its count (release), then advances
// writeIndex; the consumer reads the count (acquire), takes the samples, stores
// the count 0 (release), then advances readIndex.
//
// The side that Java or a file thread drives runs one call at a time under
// `transferBusy`; prepare and release hold it too, so the slot buffers and the
// codec never change under a transfer. Errors may be reported by several
// threads while Java reads them, so the text and its flag change under
// `errorBusy`.
class FrameQueue {
public:
    // The queue of `operation`, whose failure mark its errors set.
    explicit FrameQueue(Operation& operation) noexcept;
    virtual ~FrameQueue();

    FrameQueue(const FrameQueue&) = delete;
    FrameQueue& operator=(const FrameQueue&) = delete;

    // Re-arms the queue for an operation with slots of blockSize samples: the
    // slot buffers and a codec exist, the ring is empty, the time is 0 and
    // reported as changed. False, with "Memory allocation error." and the
    // queue released, when memory for them could not be had.
    bool prepare(int blockSize) noexcept;
    // Frees the slot buffers and the codec; a second call does nothing.
    void release() noexcept;

    // elapsed := floor(blocks x blockSize x 100 x 0.0000625) x 0.01 seconds.
    void updateTime(std::int32_t blocks) noexcept;
    // elapsed := floor(samples x 100 x 0.0000625) x 0.01 seconds; once
    // limitTime was called, never beyond the limit and never below the time
    // already stored.
    void updateTimeFromSamples(std::int64_t samples) noexcept;
    // From now on the time grows at most to `samples`, whatever the engine
    // counts: what a file kept after its disk filled. A time beyond it
    // already counted stays: the time stops, it never falls. prepare lifts it.
    void limitTime(std::int64_t samples) noexcept;
    // The blocks the capture engine has delivered since its run began or the
    // time was restarted; the engine computes the time from them.
    std::int32_t countBlock() noexcept { return blocksCounted.fetch_add(1) + 1; }
    void restartBlockCount() noexcept { blocksCounted.store(0); }
    // End of the operation (device thread, or a start that failed): releases
    // the queue (unless it keeps its blocks for the consumer, see
    // keepsBlocksAtEnd), clears the engine's flag, then reports the stop
    // once, so that Java sees the stop only when a new start can be accepted.
    void finishOperation() noexcept;

    // The samples the time counts (the time is these, cut to hundredths).
    std::int64_t elapsedSamples() const noexcept { return elapsedSampleCount.load(); }

    // Report once: the time since it changed, the stop of the operation, the error text.
    bool takeTime(double* out) noexcept;
    bool takeStopped(double* out) noexcept;
    // `out` holds ErrorTextSize bytes: the text is cut to 256 bytes.
    bool takeError(char* out) noexcept;
    // The same, with the kind stored with the text.
    bool takeError(char* out, ErrorKind& kind) noexcept;
    // The same, the text cut at a character boundary to fit `out`: all of it
    // for ErrorTextStorageBytes.
    bool takeError(std::span<char> out, ErrorKind& kind) noexcept;

    // Records an error: sets the operation's `failed`, stores the text (cut to 256
    // characters) and marks it for the next takeError. A newer text replaces
    // one not yet reported.
    void setError(std::string_view text) noexcept;
    // The same with the kind that the text reports.
    void setError(std::string_view text, ErrorKind kind) noexcept;
    // The same with the sound layer's text for a device error code, naming
    // the chosen device `deviceId` when there is one.
    void setDeviceError(platform::SoundResult code, std::string_view deviceId = {}) noexcept;
    // Reports the sound layer's text for a failure that the operation survives
    // (a refused pause): the text is given once, `failed` stays as it is.
    void reportDeviceText(platform::SoundResult code) noexcept;
    // The same for a text of the library's own (a call it refused).
    void reportText(std::string_view text, ErrorKind kind) noexcept;

protected:
    // Storage a derived queue keeps beside the slots: emptied by prepare and
    // freed by release, both under transferBusy.
    virtual void clearBeyondSlots() noexcept {}
    // True when the blocks still queued at the operation's end stay for the
    // consumer to take until the next prepare.
    virtual bool keepsBlocksAtEnd() const noexcept { return false; }

    bool hasCodec() const noexcept { return codec != nullptr; }
    bool isFullAt(std::int16_t write) const noexcept;
    bool isEmptyAt(std::int16_t read) const noexcept;
    static std::int16_t nextIndex(std::int16_t index) noexcept;
    std::int16_t* slotSamples(std::int16_t index) const noexcept;

    Operation& operation;
    std::atomic<std::int16_t> writeIndex{0};
    std::atomic<std::int16_t> readIndex{0};
    std::array<platform::MemoryBlock, QueueSlots> slots;
    std::array<std::atomic<std::int16_t>, QueueSlots> sampleCounts{};
    std::unique_ptr<codec::SpeechCodec> codec;
    std::atomic<int> blockSize{0};
    std::atomic<double> elapsed{0.0};
    std::atomic<std::int64_t> elapsedSampleCount{0};
    std::atomic<bool> timeChanged{false};
    std::atomic<bool> stopped{false};
    std::atomic<bool> errorPending{false};
    ErrorText errorText;
    ErrorKind errorKind;  // changes with errorText, under errorBusy
    BusyFlag transferBusy;
    BusyFlag errorBusy;

private:
    static constexpr std::int64_t NoTimeLimit = -1;

    std::atomic<std::int32_t> blocksCounted{0};
    // The last operation ended with its blocks kept (keepsBlocksAtEnd).
    std::atomic<bool> keptAtEnd{false};
    std::atomic<std::int64_t> timeLimitSamples{NoTimeLimit};

    bool allocateSlots() noexcept;
    static double secondsOf(std::int64_t samples) noexcept;
    void storeText(std::string_view text, ErrorKind kind) noexcept;
    static std::string_view deviceText(platform::SoundResult code, std::string_view deviceId,
                                       std::string& storage) noexcept;
};

}  // namespace nativeaudio
