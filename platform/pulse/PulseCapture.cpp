#include "platform/pulse/PulseCapture.h"

#include <algorithm>
#include <cstring>

#include "platform/CallbackGuard.h"

namespace nativeaudio::platform::pulse {

namespace {

constexpr std::uint32_t ServerDefault = static_cast<std::uint32_t>(-1);
constexpr pa_buffer_attr CaptureAttributes{ServerDefault, ServerDefault, ServerDefault, ServerDefault,
                                           CaptureFragmentBytes};
constexpr int CorkOn = 1;
constexpr int CorkOff = 0;

}  // namespace

PulseCapture::PulseCapture(const PulseLibrary& library, Event& deviceEvent) noexcept
    : PulseStream(library, deviceEvent) {}

PulseCapture::~PulseCapture() { close(); }

int PulseCapture::connectStream(pa_stream* stream) {
    library_.pa_stream_set_read_callback(stream, onReadable, this);
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
    return library_.pa_stream_connect_record(stream, nullptr, &CaptureAttributes, flags);
}

SoundResult PulseCapture::submit(WaveBuffer& buffer) {
    Lock lock(connection_);
    if (const SoundResult state = usable(); state != SoundOk) {
        return state;
    }
    queue_.push_back(&buffer);
    return SoundOk;
}

SoundResult PulseCapture::start() {
    OperationWait uncorked;
    pa_operation* operation = nullptr;
    {
        Lock lock(connection_);
        if (const SoundResult state = usable(); state != SoundOk) {
            return state;
        }
        recording_ = true;
        operation = library_.pa_stream_cork(stream_, CorkOff, OperationWait::onStreamSuccess, &uncorked);
        if (operation == nullptr) {
            return failedCall();
        }
    }
    return await(operation, uncorked);
}

SoundResult PulseCapture::pause() { return toResult(SoundError::NotSupported); }

SoundResult PulseCapture::restart() { return toResult(SoundError::NotSupported); }

SoundResult PulseCapture::drain() { return toResult(SoundError::NotSupported); }

SoundResult PulseCapture::reset() {
    OperationWait corked;
    OperationWait flushed;
    pa_operation* cork = nullptr;
    pa_operation* flush = nullptr;
    {
        Lock lock(connection_);
        if (const SoundResult state = usable(); state != SoundOk) {
            return state;
        }
        // Sound still arriving from before the cork is dropped on reception.
        recording_ = false;
        connection_.stopDeferring();
        releaseBuffers();
        cork = library_.pa_stream_cork(stream_, CorkOn, OperationWait::onStreamSuccess, &corked);
        flush = library_.pa_stream_flush(stream_, OperationWait::onStreamSuccess, &flushed);
    }
    const SoundResult corkResult = await(cork, corked);
    const SoundResult flushResult = await(flush, flushed);
    return corkResult != SoundOk ? corkResult : flushResult;
}

void PulseCapture::releaseBuffers() {
    std::uint32_t recorded = filled_;
    while (!queue_.empty()) {
        WaveBuffer* buffer = queue_.front();
        queue_.pop_front();
        giveBackBuffer(*buffer, recorded);
        recorded = 0;
        signalDevice();
    }
    filled_ = 0;
}

void PulseCapture::stopActivity() {
    recording_ = false;
    connection_.stopDeferring();
    library_.pa_stream_set_read_callback(stream_, nullptr, nullptr);
}

void PulseCapture::onReadable(pa_stream* /*stream*/, std::size_t bytes, void* userdata) {
    runCallback([userdata, bytes] { static_cast<PulseCapture*>(userdata)->readAvailable(bytes); });
}

// Reads the `readable` bytes the server announced, fragment by fragment
// (without a last call that finds nothing: each libpulse call costs a system
// call, and this runs for every packet the server sends).
void PulseCapture::readAvailable(std::size_t readable) {
    bool filledBuffer = false;
    std::size_t taken = 0;
    while (taken < readable) {
        const void* data = nullptr;
        std::size_t size = 0;
        if (library_.pa_stream_peek(stream_, &data, &size) < 0 || size == 0) {
            break;
        }
        // A hole in the stream (no data) is recorded as silence.
        filledBuffer = record(static_cast<const std::byte*>(data), size) || filledBuffer;
        library_.pa_stream_drop(stream_);
        taken += size;
    }
    if (filledBuffer) {
        deferNextRead();
    }
}

// After a buffer was filled: lets the sound for the rest of the next one gather.
void PulseCapture::deferNextRead() {
    if (!recording_ || queue_.empty()) {
        return;
    }
    const std::uint32_t missingMs = (queue_.front()->bufferLength - filled_) / speechBytesForMs(1);
    if (missingMs > CaptureReadEarlyMs) {
        connection_.deferInput(missingMs - CaptureReadEarlyMs);
    }
}

// Copies sound into the queued buffers and gives back those that are full
// (true if any). Sound that finds no buffer, or arrives while not recording,
// is dropped.
bool PulseCapture::record(const std::byte* data, std::size_t size) {
    bool filledBuffer = false;
    std::size_t offset = 0;
    while (recording_ && offset < size && !queue_.empty()) {
        WaveBuffer& buffer = *queue_.front();
        const std::size_t take = std::min<std::size_t>(size - offset, buffer.bufferLength - filled_);
        if (data != nullptr) {
            std::memcpy(buffer.data + filled_, data + offset, take);
        } else {
            std::memset(buffer.data + filled_, 0, take);
        }
        filled_ += static_cast<std::uint32_t>(take);
        offset += take;
        if (filled_ == buffer.bufferLength) {
            queue_.pop_front();
            filled_ = 0;
            giveBackBuffer(buffer, buffer.bufferLength);
            signalDeviceFromCallback();
            filledBuffer = true;
        }
    }
    return filledBuffer;
}

}  // namespace nativeaudio::platform::pulse
