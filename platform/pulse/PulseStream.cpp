#include "platform/pulse/PulseStream.h"

#include "platform/CallbackGuard.h"

namespace nativeaudio::platform::pulse {

namespace {

constexpr pa_sample_spec SpeechStreamFormat{PA_SAMPLE_S16LE, SpeechSampleRate, SpeechChannels};
// Indices of the events the wait for the stream looks at.
constexpr int ReadyWake = 0;
constexpr int CancelWake = 2;

}  // namespace

PulseStream::PulseStream(const PulseLibrary& library, Event& deviceEvent) noexcept
    : connection_(library), library_(library), deviceEvent_(deviceEvent) {}

PulseStream::~PulseStream() {
    close();
}

SoundResult PulseStream::open(Event* cancel) {
    cancel_ = cancel;
    const SoundResult result = connectToDevice();
    cancel_ = nullptr;
    return result;
}

SoundResult PulseStream::connectToDevice() {
    if (!ready_.isValid() || !failed_.isValid()) {
        return toResult(SoundError::OutOfMemory);
    }
    if (!connection_.isConnected()) {
        if (const SoundResult result = connection_.connect(cancel_); result != SoundOk) {
            return result;
        }
    }
    connection_.setFailureListener(this);
    {
        Lock lock(connection_);
        stream_ = library_.pa_stream_new(connection_.context(), streamName(), &SpeechStreamFormat, nullptr);
        if (stream_ == nullptr) {
            return failedCall();
        }
        library_.pa_stream_set_state_callback(stream_, onStreamState, this);
        library_.pa_stream_set_moved_callback(stream_, onStreamMoved, this);
        if (connectStream(stream_) < 0) {
            return failedCall();
        }
    }
    switch (waitAny({&ready_, &failed_, cancel_}, OperationTimeoutMs)) {
    case ReadyWake:
        break;
    case CancelWake:
        return toResult(SoundError::Cancelled);
    case WaitAnyTimedOut:
        return toResult(SoundError::TimedOut);
    default:
        return connectFailure();
    }
    if (const SoundResult result = afterConnect(); result != SoundOk) {
        return result;
    }
    signalDevice();
    return SoundOk;
}

SoundResult PulseStream::connectFailure() const {
    if (connection_.hasFailed()) {
        return toResult(SoundError::ServerLost);
    }
    Lock lock(connection_);
    return library_.pa_context_errno(connection_.context()) == PA_ERR_NOENTITY ? toResult(SoundError::NoDevice)
                                                                               : toResult(SoundError::Unspecified);
}

SoundResult PulseStream::prepare(WaveBuffer&) {
    return unusableReason();
}

// The device no longer holds the buffer (WaveDevice checked), so this
// succeeds even after the server went away.
SoundResult PulseStream::unprepare(WaveBuffer&) {
    return SoundOk;
}

SoundResult PulseStream::close() {
    if (closed_.exchange(true)) {
        return SoundOk;
    }
    if (stream_ != nullptr) {
        Lock lock(connection_);
        releaseBuffers();
        stopActivity();
        library_.pa_stream_set_state_callback(stream_, nullptr, nullptr);
        library_.pa_stream_set_moved_callback(stream_, nullptr, nullptr);
        library_.pa_stream_disconnect(stream_);
        library_.pa_stream_unref(stream_);
        stream_ = nullptr;
    }
    connection_.close();
    signalDevice();
    return SoundOk;
}

pa_stream_flags_t PulseStream::pinnedFlag() const noexcept {
    return chosen_.empty() ? PA_STREAM_NOFLAGS : PA_STREAM_DONT_MOVE;
}

SoundResult PulseStream::failure() const {
    return lost_.load(std::memory_order_acquire);
}

SoundResult PulseStream::unusableReason() const noexcept {
    if (closed_ || stream_ == nullptr) {
        return toResult(SoundError::NotOpen);
    }
    return lost_.load(std::memory_order_acquire);
}

SoundResult PulseStream::await(pa_operation* operation, OperationWait& wait, std::uint32_t timeoutMs) {
    return connection_.await(operation, wait, failed_, timeoutMs, cancel_);
}

SoundResult PulseStream::failedCall() const noexcept {
    if (const SoundResult lost = lost_.load(std::memory_order_acquire); lost != SoundOk) {
        return lost;
    }
    if (connection_.hasFailed()) {
        return toResult(SoundError::ServerLost);
    }
    return library_.pa_context_errno(connection_.context()) == PA_ERR_NOENTITY ? toResult(SoundError::NoDevice)
                                                                               : toResult(SoundError::Unspecified);
}

void PulseStream::markLost(SoundResult code) {
    if (lost_.load(std::memory_order_relaxed) != SoundOk) {
        return;  // callers hold the lock, so this check cannot race
    }
    // Buffers first: whoever sees the failure also sees them given back.
    releaseBuffers();
    lost_.store(code, std::memory_order_release);
    failed_.set();
    signalDevice();
}

void PulseStream::onStreamState(pa_stream* /*stream*/, void* userdata) {
    runCallback([userdata] { static_cast<PulseStream*>(userdata)->streamStateChanged(); });
}

void PulseStream::streamStateChanged() {
    switch (library_.pa_stream_get_state(stream_)) {
    case PA_STREAM_READY:
        ready_.set();
        break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
        // A server ending the stream of a chosen device while the
        // connection stays up has removed that device (PulseAudio kills
        // a stream it may not move). A failed connection was told first.
        markLost(!chosen_.empty() && !connection_.hasFailed() ? toResult(SoundError::DeviceRemoved)
                                                              : toResult(SoundError::ServerLost));
        break;
    default:
        break;
    }
}

void PulseStream::onStreamMoved(pa_stream* /*stream*/, void* userdata) {
    runCallback([userdata] { static_cast<PulseStream*>(userdata)->streamMoved(); });
}

void PulseStream::streamMoved() {
    // A stream on the default device follows it silently. One on a chosen
    // device that was moved all the same (a server that does not honour
    // PA_STREAM_DONT_MOVE when the device goes) has lost its device.
    if (chosen_.empty()) {
        return;
    }
    const char* now = library_.pa_stream_get_device_name(stream_);
    if (now == nullptr || chosen_ != now) {
        markLost(toResult(SoundError::DeviceRemoved));
    }
}

void PulseStream::onConnectionFailed() {
    markLost(toResult(SoundError::ServerLost));
}

}  // namespace nativeaudio::platform::pulse
