#pragma once
// An adaptive jitter buffer for the codec's frames. Frames are put in as they arrive, from
// any thread, in any order, with their sequence number, the sender's timestamp (16 kHz
// samples) and the arrival time; the playback thread pulls 16 kHz speech in blocks of any
// size. The buffer decodes each frame in its turn, conceals one that has not come when its
// turn comes (and drops it if it comes later), and keeps the delay at the target that the
// measured jitter asks for by merging or repeating pitch periods of the decoded speech,
// preferably in pauses. The same steering follows a sender whose clock runs fast or slow.
// When nothing is held, it conceals a few frames, then plays silence until frames come.
// A sender that starts its numbering or its clock afresh, so that ResyncDrops frames in a row
// are late or without room, is taken as a new stream: held frames and jitter are forgotten.
//
// Arrival and pull times are milliseconds on one monotonic clock. All memory is taken when
// the buffer is made; nothing here throws after that.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "jitter/DelayEstimator.h"
#include "jitter/FrameStore.h"
#include "jitter/JitterStatistics.h"
#include "jitter/SpeechBuffer.h"

namespace nativeaudio::codec {
struct DecoderState;
}

namespace nativeaudio::jitter {

class JitterBuffer {
public:
    JitterBuffer();  // throws std::bad_alloc when there is no memory for the decoder
    ~JitterBuffer();
    JitterBuffer(const JitterBuffer&) = delete;
    JitterBuffer& operator=(const JitterBuffer&) = delete;

    // Takes one 30-byte frame; any thread. Says whether it was held or why it was dropped.
    StoreOutcome put(const std::uint8_t* frame, std::uint16_t sequence, std::uint32_t senderTimestamp,
                     std::int64_t arrivalMs) noexcept;

    // Writes exactly `samples` samples of speech due from `nowMs` on; the playback thread.
    void pull(std::int16_t* pcm, std::size_t samples, std::int64_t nowMs) noexcept;

    // A consistent picture of the counts; any thread.
    [[nodiscard]] JitterStatistics statistics() const noexcept;

    // Back to the state it was made in, for a new stream; any thread.
    void reset() noexcept;

private:
    enum class Step { Decode, ConcealLost, Underrun, Silence };
    struct DecoderDeleter {
        void operator()(codec::DecoderState* state) const noexcept;
    };

    // Counts a put's outcome; forgets the old stream after ResyncDrops drops in a row (mutex_ held).
    void countOutcome(StoreOutcome outcome) noexcept;
    // Fills the empty speech buffer with what plays from `nowSamples` on.
    void produce(std::int64_t nowSamples) noexcept;
    // What to play next, decided on the shared state (mutex_ held); `frame` receives the frame.
    Step chooseStep(std::int64_t nowSamples, StoredFrame& frame, int& silenceSamples) noexcept;
    // Starts playing when the earliest frame held is due (mutex_ held).
    bool startWhenDue(std::int64_t nowSamples, StoredFrame& frame, int& silenceSamples) noexcept;
    [[nodiscard]] int targetSamples() const noexcept;
    void decodeInto(const StoredFrame& frame) noexcept;
    void concealInto() noexcept;
    void playSilence(int samples) noexcept;
    // Merges or repeats a period when the delay of the speech at `nowSamples` is off target.
    void steer(std::int64_t nowSamples) noexcept;
    void compress(int excessSamples) noexcept;
    void expand(int deficitSamples) noexcept;
    [[nodiscard]] bool isPause(const std::int16_t* x, int count) const noexcept;

    // Shared between put and pull.
    mutable std::mutex mutex_;
    FrameStore store_;
    DelayEstimator estimator_;
    std::int64_t newestTimestamp_ = 0;
    int droppedInRow_ = 0;
    bool timestampKnown_ = false;

    // The playback side (pullMutex_ held).
    std::mutex pullMutex_;
    std::unique_ptr<codec::DecoderState, DecoderDeleter> decoder_;
    SpeechBuffer speech_;
    std::int64_t nextTimestamp_ = 0;  // sender time of the sample after the decoded ones
    double speechLevel_ = 0.0;
    int underrunFrames_ = 0;
    bool playing_ = false;

    // Read by statistics() without pullMutex_.
    std::atomic<int> lastPullSamples_{0};
    std::atomic<int> currentDelaySamples_{0};
    std::atomic<int> pendingSamples_{0};
    std::atomic<std::uint64_t> framesReceived_{0};
    std::atomic<std::uint64_t> framesDecoded_{0};
    std::atomic<std::uint64_t> framesConcealed_{0};
    std::atomic<std::uint64_t> framesLate_{0};
    std::atomic<std::uint64_t> framesDuplicate_{0};
    std::atomic<std::uint64_t> framesOverflow_{0};
    std::atomic<std::uint64_t> samplesExpanded_{0};
    std::atomic<std::uint64_t> samplesCompressed_{0};
    std::atomic<std::uint64_t> expandOperations_{0};
    std::atomic<std::uint64_t> compressOperations_{0};
    std::atomic<std::uint64_t> underrunSamples_{0};
};

}  // namespace nativeaudio::jitter
