#include "platform/BufferedCaptureStream.h"

#include <chrono>
#include <cstring>
#include <limits>
#include <new>

#include "platform/SoundBackend.h"

namespace nativeaudio::platform {

namespace {

// bytesRecorded of a buffer handed to the device and not yet given back: the
// device stores the true count last when it gives the buffer back, so any
// other value means the give-back is complete.
constexpr std::uint32_t NotGivenBack = std::numeric_limits<std::uint32_t>::max();

}  // namespace

SoundResult BufferedCaptureStream::open(SoundBackend& backend, const std::string& deviceId, const StreamLayout& layout,
                                        Event& cancel, std::unique_ptr<CaptureStream>& stream,
                                        OpenStep& failedStep) noexcept {
    failedStep = OpenStep::Open;
    if (layout.blockBytes == 0 || layout.blockCount == 0 || layout.blockBytes % SpeechBytesPerSample != 0) {
        return toResult(SoundError::InvalidParameter);
    }
    std::unique_ptr<BufferedCaptureStream> opened(new (std::nothrow) BufferedCaptureStream(layout));
    if (!opened || !opened->event_.isValid()) {
        return toResult(SoundError::OutOfMemory);
    }
    if (const SoundResult code =
            opened->device_.openOn(&backend, SpeechFormat, deviceId, opened->event_, cancel, failedStep);
        code != SoundOk) {
        return code;
    }
    failedStep = OpenStep::Open;
    if (!opened->allocate()) {
        return toResult(SoundError::OutOfMemory);
    }
    stream = std::move(opened);
    return SoundOk;
}

BufferedCaptureStream::~BufferedCaptureStream() {
    close();
}

bool BufferedCaptureStream::allocate() noexcept {
    try {
        headerMemory_.resize(layout_.blockCount);
        dataMemory_.resize(layout_.blockCount);
        buffers_.assign(layout_.blockCount, nullptr);
        pending_.reserve(layout_.blockCount);
    } catch (...) {
        return false;
    }
    for (std::size_t i = 0; i < layout_.blockCount; ++i) {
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

SoundResult BufferedCaptureStream::start() {
    if (!device_.isOpen()) {
        return toResult(SoundError::NotOpen);
    }
    if (started_) {
        return SoundOk;
    }
    pending_.clear();
    next_ = 0;
    // The device is started before the buffers are handed over, so they are
    // filled from buffer 0 on, matching the ring order of read().
    if (const SoundResult code = device_.start(); code != SoundOk) {
        return code;
    }
    started_ = true;
    for (WaveBuffer* buffer : buffers_) {
        if (const SoundResult code = device_.prepare(*buffer); code != SoundOk) {
            return code;
        }
        buffer->bytesRecorded.store(NotGivenBack);
        if (const SoundResult code = device_.addBuffer(*buffer); code != SoundOk) {
            return code;
        }
    }
    return SoundOk;
}

void BufferedCaptureStream::handBackPending() noexcept {
    // A refused hand-over is no error: the buffer stays aside and is offered
    // again at the next read.
    std::size_t accepted = 0;
    while (accepted < pending_.size()) {
        WaveBuffer& buffer = *buffers_[pending_[accepted]];
        buffer.bytesRecorded.store(NotGivenBack);
        if (device_.addBuffer(buffer) != SoundOk) {
            break;
        }
        ++accepted;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(accepted));
}

bool BufferedCaptureStream::takeReturned(std::span<std::byte> out, bool& full) noexcept {
    WaveBuffer& buffer = *buffers_[next_];
    const std::uint32_t recorded = buffer.bytesRecorded.load();
    if (recorded == NotGivenBack) {
        return false;
    }
    // A buffer given back part filled carries a gap; its sound is dropped.
    full = recorded >= layout_.blockBytes;
    if (full) {
        std::memcpy(out.data(), buffer.data, out.size());
    }
    // Handed over again at the next read, once the caller has taken the
    // sound: as the device sees it, a buffer comes back after its block was
    // delivered.
    pending_.push_back(next_);
    next_ = (next_ + 1) % buffers_.size();
    return true;
}

SoundResult BufferedCaptureStream::read(std::span<std::byte> buffer, std::uint32_t timeoutMs, Event* wake,
                                        StreamWait& outcome) {
    outcome = StreamWait::TimedOut;
    if (!device_.isOpen()) {
        return toResult(SoundError::NotOpen);
    }
    if (buffer.size() != layout_.blockBytes) {
        return toResult(SoundError::InvalidParameter);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (started_) {
            handBackPending();
            bool full = false;
            while (takeReturned(buffer, full)) {
                if (full) {
                    outcome = StreamWait::Ready;
                    return SoundOk;
                }
                handBackPending();
            }
        }
        if (const SoundResult failed = device_.failure(); failed != SoundOk) {
            return failed;
        }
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

SoundResult BufferedCaptureStream::stop() {
    if (!device_.isOpen()) {
        return toResult(SoundError::NotOpen);
    }
    // A refused reset leaves the device recording into its buffers.
    if (const SoundResult code = device_.reset(); code != SoundOk) {
        return code;
    }
    started_ = false;
    pending_.clear();
    next_ = 0;
    return SoundOk;
}

SoundResult BufferedCaptureStream::close() {
    if (!device_.isOpen()) {
        return toResult(SoundError::NotOpen);
    }
    started_ = false;
    return device_.close();
}

SoundResult BufferedCaptureStream::failure() const {
    return device_.failure();
}

}  // namespace nativeaudio::platform
