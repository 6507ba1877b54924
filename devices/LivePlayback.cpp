#include "devices/LivePlayback.h"

#include <chrono>
#include <new>

#include "devices/DeviceBuffers.h"
#include "jitter/JitterBuffer.h"
#include "platform/Event.h"
#include "platform/Thread.h"
#include "platform/WaveDevice.h"
#include "platform/WaveFormat.h"

namespace nativeaudio {

using platform::SoundError;
using platform::SoundOk;
using platform::SoundResult;
using platform::toResult;

namespace {

// Longest sleep between looks at the device, so that a failure that signals nothing is seen.
constexpr std::uint32_t FailureCheckMs = 100;
// How long stop() waits for the thread before letting it end on its own.
constexpr std::uint32_t StopWaitMs = 5000;
constexpr std::uint32_t BlockBytes = LivePlayback::BlockSamples * platform::SpeechBytesPerSample;

}  // namespace

struct LivePlayback::Run {
    explicit Run(std::shared_ptr<jitter::JitterBuffer> jitterBuffer) noexcept : buffer(std::move(jitterBuffer)) {}

    std::shared_ptr<jitter::JitterBuffer> buffer;
    platform::WaveOut device;
    platform::Event deviceEvent{platform::Event::ResetMode::Manual};
    platform::Event stopEvent{platform::Event::ResetMode::Manual};
    DeviceBuffers<BlocksQueued> blocks;
    std::atomic<bool> stopRequested{false};
    std::atomic<SoundResult> failure{SoundOk};
    std::atomic<std::int32_t> deviceDelayMs{0};
    std::atomic<std::uint64_t> blocksWritten{0};
};

namespace {

// Fills block `index` from the jitter buffer and writes it; 0 or the device's code.
SoundResult writeBlock(LivePlayback::Run& run, std::size_t index) noexcept {
    platform::WaveBuffer& block = run.blocks[index];
    if (const SoundResult code = run.device.unprepare(block); code != SoundOk) {
        return code;
    }
    if (const SoundResult code = run.device.prepare(block); code != SoundOk) {
        return code;
    }
    // The pull's time is now: the block is heard once what the device holds has played, a
    // margin the engine keeps about constant and outside the jitter buffer's delay, which
    // is steered to the network's jitter alone.
    std::uint64_t unplayed = 0;
    if (const SoundResult code = run.device.unplayedSamples(unplayed); code != SoundOk) {
        return code;
    }
    const auto unplayedMs =
        static_cast<std::int64_t>(unplayed * platform::MillisecondsPerSecond / platform::SpeechSampleRate);
    run.deviceDelayMs.store(static_cast<std::int32_t>(unplayedMs));
    run.buffer->pull(run.blocks.samples(index), LivePlayback::BlockSamples, LivePlayback::clockMs());
    block.bufferLength = BlockBytes;
    if (const SoundResult code = run.device.write(block); code != SoundOk) {
        return code;
    }
    run.blocksWritten.fetch_add(1);
    return SoundOk;
}

// Keeps every block not held by the device written, in turn, until a stop or a failure.
void play(LivePlayback::Run& run) noexcept {
    std::size_t next = 0;
    while (!run.stopRequested.load()) {
        // Cleared before the look, so that a block given back in between is never missed.
        run.deviceEvent.reset();
        for (std::uint32_t written = 0; written < LivePlayback::BlocksQueued && !run.blocks[next].isQueued();
             ++written) {
            if (const SoundResult code = writeBlock(run, next); code != SoundOk) {
                run.failure.store(code);
                return;
            }
            next = (next + 1) % LivePlayback::BlocksQueued;
        }
        if (const SoundResult code = run.device.failure(); code != SoundOk) {
            run.failure.store(code);
            return;
        }
        platform::waitAny({&run.deviceEvent, &run.stopEvent}, FailureCheckMs);
    }
}

void closeDevice(LivePlayback::Run& run) noexcept {
    if (run.device.isOpen()) {
        run.device.reset();
        run.device.close();
    }
    run.blocks.free();
}

// The playback thread; owns its share of the state, handed over on the heap.
void playbackThread(std::shared_ptr<LivePlayback::Run>* handedOver) {
    const std::shared_ptr<LivePlayback::Run> run = std::move(*handedOver);
    delete handedOver;
    play(*run);
    closeDevice(*run);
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
    if (!run->deviceEvent.isValid() || !run->stopEvent.isValid()) {
        return toResult(SoundError::OutOfMemory);
    }
    platform::OpenStep failedStep = platform::OpenStep::Open;
    if (const SoundResult code =
            run->device.openDevice(platform::SpeechFormat, deviceId, run->deviceEvent, run->stopEvent, failedStep);
        code != SoundOk) {
        closeDevice(*run);
        return code;
    }
    if (!run->blocks.allocate(BlockBytes)) {
        closeDevice(*run);
        return toResult(SoundError::OutOfMemory);
    }
    for (std::size_t i = 0; i < BlocksQueued; ++i) {
        if (const SoundResult code = run->device.prepare(run->blocks[i]); code != SoundOk) {
            closeDevice(*run);
            return code;
        }
    }
    auto* handedOver = new (std::nothrow) std::shared_ptr<Run>(run);
    if (handedOver == nullptr || !thread_.start(&playbackThread, handedOver)) {
        delete handedOver;
        closeDevice(*run);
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
        // A device call that hangs beyond its own limits: the thread keeps its share of the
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
