/*
 * Plays sound through a ring of buffers on a WaveOut. open checks the layout, opens the device
 * with event_ as its signal, places each buffer header and its data in MemoryBlocks, and prepares
 * every buffer. Callers wait in awaitRoom until buffers_[next_] is no longer queued, then write
 * copies one block into it, queues it and moves next_ round the ring. The other controls pass
 * straight to the device, except reset, which also restarts the ring at buffer 0.
 */
#include "platform/BufferedPlaybackStream.h"

#include <chrono>
#include <cstring>
#include <new>

#include "platform/SoundBackend.h"

namespace nativeaudio::platform {

SoundResult BufferedPlaybackStream::open(SoundBackend& backend, const std::string& deviceId, const StreamLayout& layout,
                                         Event& cancel, std::unique_ptr<PlaybackStream>& stream,
                                         OpenStep& failedStep) noexcept {
    failedStep = OpenStep::Open;
    // The counts must be nonzero: the ring needs at least one buffer, and write takes next_ modulo
    // buffers_.size().
    if (layout.blockBytes == 0 || layout.blockCount == 0 || layout.blockBytes % SpeechBytesPerSample != 0) {
        return toResult(SoundError::InvalidParameter);
    }
    std::unique_ptr<BufferedPlaybackStream> opened(new (std::nothrow) BufferedPlaybackStream(layout));
    if (!opened || !opened->event_.isValid()) {
        return toResult(SoundError::OutOfMemory);
    }
    if (const SoundResult code =
            opened->device_.openOn(&backend, SpeechFormat, deviceId, opened->event_, cancel, failedStep);
        code != SoundOk) {
        return code;
    }
    // openOn may have moved failedStep, so it is set back so that failures from here on are
    // reported as Open.
    failedStep = OpenStep::Open;
    if (!opened->allocate()) {
        return toResult(SoundError::OutOfMemory);
    }
    // On a failed prepare, `opened` is destroyed on return, and its destructor closes the device.
    for (WaveBuffer* buffer : opened->buffers_) {
        if (const SoundResult code = opened->device_.prepare(*buffer); code != SoundOk) {
            return code;
        }
    }
    stream = std::move(opened);
    return SoundOk;
}

BufferedPlaybackStream::~BufferedPlaybackStream() {
    close();
}

bool BufferedPlaybackStream::allocate() noexcept {
    try {
        headerMemory_.resize(layout_.blockCount);
        dataMemory_.resize(layout_.blockCount);
        buffers_.assign(layout_.blockCount, nullptr);
    } catch (...) {
        return false;
    }
    for (std::size_t i = 0; i < layout_.blockCount; ++i) {
        // A failed allocation returns false, and open reports OutOfMemory. The blocks already made
        // go with `opened`.
        headerMemory_[i] = MemoryBlock::allocate(sizeof(WaveBuffer));
        if (!headerMemory_[i]) {
            return false;
        }
        buffers_[i] = new (headerMemory_[i].data()) WaveBuffer{};
        dataMemory_[i] = MemoryBlock::allocate(layout_.blockBytes);
        if (!dataMemory_[i]) {
            return false;
        }
        buffers_[i]->data = dataMemory_[i].data();
        buffers_[i]->bufferLength = layout_.blockBytes;
        buffers_[i]->flags.store(BufferDone);
    }
    return true;
}

SoundResult BufferedPlaybackStream::awaitRoom(std::uint32_t bytes, std::uint32_t timeoutMs, Event* wake,
                                              StreamWait& outcome) {
    outcome = StreamWait::TimedOut;
    if (!device_.isOpen()) {
        return toResult(SoundError::NotOpen);
    }
    // Only the upper bound is checked: room always means one whole free buffer, whatever the size
    // asked for.
    if (bytes > layout_.blockBytes) {
        return toResult(SoundError::InvalidParameter);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        event_.reset();
        // A device failure is reported before any free buffer, so a broken stream never reports
        // Ready.
        if (const SoundResult failed = device_.failure(); failed != SoundOk) {
            return failed;
        }
        if (!buffers_[next_]->isQueued()) {
            outcome = StreamWait::Ready;
            return SoundOk;
        }
        // Rounding up means 0.3 ms left still waits 1 ms instead of returning early. With
        // timeoutMs 0 the buffer is looked at once, and a busy one returns SoundOk with outcome
        // TimedOut.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            return SoundOk;
        }
        const auto waitMs = static_cast<std::uint32_t>(left);
        if (wake == nullptr) {
            event_.wait(waitMs);
        } else if (waitAny({&event_, wake}, waitMs) == 1) {
            outcome = StreamWait::Woken;
            return SoundOk;
        }
    }
}

SoundResult BufferedPlaybackStream::write(std::span<const std::byte> data) {
    if (!device_.isOpen()) {
        return toResult(SoundError::NotOpen);
    }
    if (data.empty() || data.size() > layout_.blockBytes || data.size() % SpeechBytesPerSample != 0) {
        return toResult(SoundError::InvalidParameter);
    }
    WaveBuffer& buffer = *buffers_[next_];
    // write never waits: without a prior awaitRoom, a busy buffer fails with StillPlaying.
    if (buffer.isQueued()) {
        return toResult(SoundError::StillPlaying);
    }
    // Prepared again for its new length, as WinMM wants it.
    if (const SoundResult code = device_.unprepare(buffer); code != SoundOk) {
        return code;
    }
    std::memcpy(buffer.data, data.data(), data.size());
    buffer.bufferLength = static_cast<std::uint32_t>(data.size());
    if (const SoundResult code = device_.prepare(buffer); code != SoundOk) {
        return code;
    }
    if (const SoundResult code = device_.write(buffer); code != SoundOk) {
        return code;
    }
    // next_ moves on only after a successful queue, so a failed write leaves the same buffer for
    // the next try.
    next_ = (next_ + 1) % buffers_.size();
    return SoundOk;
}

SoundResult BufferedPlaybackStream::unplayedBytes(std::uint64_t& bytes) {
    std::uint64_t samples = 0;
    const SoundResult code = device_.unplayedSamples(samples);
    // Bytes follow from samples even when the call fails; samples starts at 0, so bytes is 0
    // unless the device set it.
    bytes = samples * SpeechBytesPerSample;
    return code;
}

SoundResult BufferedPlaybackStream::pause() {
    return device_.pause();
}

SoundResult BufferedPlaybackStream::resume() {
    return device_.restart();
}

SoundResult BufferedPlaybackStream::drain() {
    return device_.drain();
}

SoundResult BufferedPlaybackStream::reset() {
    const SoundResult code = device_.reset();
    // Only a successful reset restarts the ring; a refused one leaves next_ where it was.
    if (code == SoundOk) {
        next_ = 0;
    }
    return code;
}

SoundResult BufferedPlaybackStream::close() {
    // A second close returns NotOpen. The destructor calls close and ignores the result.
    if (!device_.isOpen()) {
        return toResult(SoundError::NotOpen);
    }
    return device_.close();
}

SoundResult BufferedPlaybackStream::failure() const {
    return device_.failure();
}

}  // namespace nativeaudio::platform
