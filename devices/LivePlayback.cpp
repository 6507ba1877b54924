#include "devices/LivePlayback.h"

#include <array>
#include <chrono>
#include <new>
#include <span>

#include "jitter/JitterBuffer.h"
#include "platform/Event.h"
#include "platform/PlaybackStream.h"
#include "platform/SoundStreams.h"
#include "platform/Thread.h"
#include "platform/WaveFormat.h"

namespace nativeaudio {

using platform::SoundError;
using platform::SoundOk;
using platform::SoundResult;
using platform::toResult;

namespace {

// Longest wait for room before a look at the stream's own failure.
constexpr std::uint32_t FailureCheckMs = 100;
// How long stop() waits for the thread before letting it end on its own.
constexpr std::uint32_t StopWaitMs = 5000;
constexpr std::uint32_t BlockBytes = LivePlayback::BlockSamples * platform::SpeechBytesPerSample;

}  // namespace

struct LivePlayback::Run {
    explicit Run(std::shared_ptr<jitter::JitterBuffer> jitterBuffer) noexcept : buffer(std::move(jitterBuffer)) {}

    std::shared_ptr<jitter::JitterBuffer> buffer;
    std::unique_ptr<platform::PlaybackStream> stream;
    platform::Event stopEvent{platform::Event::ResetMode::Manual};
    std::array<std::int16_t, LivePlayback::BlockSamples> block{};
    std::atomic<bool> stopRequested{false};
    std::atomic<SoundResult> failure{SoundOk};
    std::atomic<std::int32_t> deviceDelayMs{0};
    std::atomic<std::uint64_t> blocksWritten{0};
};

namespace {

// Pulls the next block from the jitter buffer and writes it; 0 or the stream's code.
SoundResult writeBlock(LivePlayback::Run& run) noexcept {
    // The pull's time is now: the block is heard once what the stream holds has played, a
    // margin the engine keeps about constant and outside the jitter buffer's delay, which
    // is steered to the network's jitter alone.
    std::uint64_t unplayed = 0;
    if (const SoundResult code = run.stream->unplayedBytes(unplayed); code != SoundOk) {
        return code;
    }
    run.deviceDelayMs.store(
        static_cast<std::int32_t>(unplayed * platform::MillisecondsPerSecond / platform::SpeechBytesPerSecond));
    run.buffer->pull(run.block.data(), LivePlayback::BlockSamples, LivePlayback::clockMs());
    if (const SoundResult code = run.stream->write(std::as_bytes(std::span(run.block))); code != SoundOk) {
        return code;
    }
    run.blocksWritten.fetch_add(1);
    return SoundOk;
}

// Writes a block whenever the stream has room for one, until a stop or a failure.
void play(LivePlayback::Run& run) noexcept {
    while (!run.stopRequested.load()) {
        platform::StreamWait outcome = platform::StreamWait::TimedOut;
        SoundResult code = run.stream->awaitRoom(BlockBytes, FailureCheckMs, &run.stopEvent, outcome);
        if (code == SoundOk && outcome == platform::StreamWait::Ready) {
            code = writeBlock(run);
        } else if (code == SoundOk && outcome == platform::StreamWait::TimedOut) {
            code = run.stream->failure();
        }
        if (code != SoundOk) {
            run.failure.store(code);
            return;
        }
    }
}

void closeStream(LivePlayback::Run& run) noexcept {
    if (run.stream != nullptr) {
        run.stream->reset();
        run.stream->close();
        run.stream.reset();
    }
}

// The playback thread; owns its share of the state, handed over on the heap.
void playbackThread(std::shared_ptr<LivePlayback::Run>* handedOver) {
    const std::shared_ptr<LivePlayback::Run> run = std::move(*handedOver);
    delete handedOver;
    play(*run);
    closeStream(*run);
}

}  // namespace

std::int64_t LivePlayback::clockMs() noexcept {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

LivePlayback::LivePlayback(std::shared_ptr<jitter::JitterBuffer> buffer) noexcept : buffer_(std::move(buffer)) {}

LivePlayback::~LivePlayback() {
    stop();
}

SoundResult LivePlayback::start(const std::string& deviceId) noexcept {
    if (run_ != nullptr) {
        return toResult(SoundError::DeviceBusy);
    }
    std::shared_ptr<Run> run;
    try {
        run = std::make_shared<Run>(buffer_);
    } catch (...) {
        return toResult(SoundError::OutOfMemory);
    }
    if (!run->stopEvent.isValid()) {
        return toResult(SoundError::OutOfMemory);
    }
    platform::OpenStep failedStep = platform::OpenStep::Open;
    if (const SoundResult code =
            platform::openPlaybackStream(deviceId, {BlockBytes, BlocksQueued}, run->stopEvent, run->stream, failedStep);
        code != SoundOk) {
        closeStream(*run);
        return code;
    }
    auto* handedOver = new (std::nothrow) std::shared_ptr<Run>(run);
    if (handedOver == nullptr || !thread_.start(&playbackThread, handedOver)) {
        delete handedOver;
        closeStream(*run);
        return toResult(SoundError::OutOfMemory);
    }
    run_ = std::move(run);
    started_.store(run_.get());
    return SoundOk;
}

void LivePlayback::stop() noexcept {
    if (run_ == nullptr) {
        return;
    }
    run_->stopRequested.store(true);
    run_->stopEvent.set();
    if (!thread_.joinFor(StopWaitMs)) {
        // A stream call that hangs beyond its own limits: the thread keeps its share of the
        // state and frees it when it ends.
        thread_.detach();
    }
}

SoundResult LivePlayback::failure() const noexcept {
    const Run* run = started_.load();
    return run != nullptr ? run->failure.load() : SoundOk;
}

std::int32_t LivePlayback::deviceDelayMs() const noexcept {
    const Run* run = started_.load();
    return run != nullptr ? run->deviceDelayMs.load() : 0;
}

std::uint64_t LivePlayback::blocksWritten() const noexcept {
    const Run* run = started_.load();
    return run != nullptr ? run->blocksWritten.load() : 0;
}

}  // namespace nativeaudio
