#include "platform/pulse/PulsePlayback.h"

#include <sys/time.h>

#include "platform/CallbackGuard.h"

namespace nativeaudio::platform::pulse {

namespace {

constexpr std::uint32_t ServerDefault = static_cast<std::uint32_t>(-1);
constexpr pa_buffer_attr PlaybackAttributes{ServerDefault, PlaybackTargetBytes, PlaybackPrebufBytes,
                                            PlaybackRequestBytes, ServerDefault};
constexpr int CorkOn = 1;
constexpr int CorkOff = 0;
constexpr long MicrosecondsPerSecond = 1000000;

timeval progressCheckTime() {
    timeval when{};
    ::gettimeofday(&when, nullptr);
    when.tv_usec += ProgressPollUsec;
    when.tv_sec += when.tv_usec / MicrosecondsPerSecond;
    when.tv_usec %= MicrosecondsPerSecond;
    return when;
}

}  // namespace

PulsePlayback::PulsePlayback(const PulseLibrary& library, Event& deviceEvent) noexcept
    : PulseStream(library, deviceEvent) {}

PulsePlayback::~PulsePlayback() {
    close();
}

int PulsePlayback::connectStream(pa_stream* stream) {
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | pinnedFlag());
    return library_.pa_stream_connect_playback(stream, chosenDevice(), &PlaybackAttributes, flags, nullptr, nullptr);
}

SoundResult PulsePlayback::afterConnect() {
    if (const SoundResult result = takeWritePosition(); result != SoundOk) {
        return result;
    }
    Lock lock(connection_);
    played_ = writePosition_;
    scheduleProgressCheck();
    return timer_ != nullptr ? SoundOk : toResult(SoundError::OutOfMemory);
}

SoundResult PulsePlayback::submit(WaveBuffer& buffer) {
    Lock lock(connection_);
    if (const SoundResult reason = unusableReason(); reason != SoundOk) {
        return reason;
    }
    if (library_.pa_stream_write(stream_, buffer.data, buffer.bufferLength, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
        return failedCall();
    }
    writePosition_ += buffer.bufferLength;
    queue_.push_back(Queued{&buffer, writePosition_});
    return SoundOk;
}

SoundResult PulsePlayback::start() {
    return toResult(SoundError::NotSupported);
}

SoundResult PulsePlayback::pause() {
    return cork(CorkOn);
}

SoundResult PulsePlayback::restart() {
    return cork(CorkOff);
}

SoundResult PulsePlayback::drain() {
    Lock lock(connection_);
    if (const SoundResult reason = unusableReason(); reason != SoundOk) {
        return reason;
    }
    return requestDrain();
}

// Not awaited: the engine waits for its buffers, and a stop must not queue
// behind the drain. A drain asked for while one runs is carried out when
// that one ends (see drained), so everything written before it is covered.
SoundResult PulsePlayback::requestDrain() {
    if (drainRequest_ != nullptr || played_ >= writePosition_) {
        return SoundOk;
    }
    drainEnd_ = writePosition_;
    drainRequest_ = library_.pa_stream_drain(stream_, onDrained, this);
    return drainRequest_ != nullptr ? SoundOk : failedCall();
}

void PulsePlayback::onDrained(pa_stream* /*stream*/, int success, void* userdata) {
    auto* self = static_cast<PulsePlayback*>(userdata);
    runCallback([self, success] { self->drained(success != 0); });
}

void PulsePlayback::drained(bool success) {
    if (drainRequest_ != nullptr) {
        library_.pa_operation_unref(drainRequest_);
        drainRequest_ = nullptr;
    }
    if (!success) {
        return;  // cancelled by a flush or a pause
    }
    // Everything written before the drain was asked for has been played.
    playedUpTo(drainEnd_);
    giveBackUpTo(drainEnd_);
    if (!corked_ && unusableReason() == SoundOk) {
        requestDrain();  // what was written meanwhile
    }
}

void PulsePlayback::playedUpTo(std::int64_t position) {
    if (position > played_) {
        played_ = position;
    }
}

SoundResult PulsePlayback::unplayedBytes(std::uint64_t& bytes) {
    Lock lock(connection_);
    bytes = 0;
    if (const SoundResult reason = unusableReason(); reason != SoundOk) {
        return reason;
    }
    bytes = writePosition_ > played_ ? static_cast<std::uint64_t>(writePosition_ - played_) : 0;
    return SoundOk;
}

void PulsePlayback::cancelDrain() {
    if (drainRequest_ != nullptr) {
        library_.pa_operation_cancel(drainRequest_);
        library_.pa_operation_unref(drainRequest_);
        drainRequest_ = nullptr;
    }
}

SoundResult PulsePlayback::cork(int corked) {
    OperationWait done;
    pa_operation* operation = nullptr;
    {
        Lock lock(connection_);
        if (const SoundResult reason = unusableReason(); reason != SoundOk) {
            return reason;
        }
        corked_ = corked == CorkOn;
        operation = library_.pa_stream_cork(stream_, corked, OperationWait::onStreamSuccess, &done);
    }
    const SoundResult result = await(operation, done, PauseTimeoutMs);
    if (result != SoundOk) {
        // A request that was not answered in time may still be carried out
        // when the server answers again; the opposite one queued behind it
        // leaves the stream as the caller is told it is.
        Lock lock(connection_);
        corked_ = corked != CorkOn;
        if (unusableReason() == SoundOk) {
            if (pa_operation* undo = library_.pa_stream_cork(stream_, corked_ ? CorkOn : CorkOff, nullptr, nullptr);
                undo != nullptr) {
                library_.pa_operation_unref(undo);
            }
        }
    }
    return result;
}

SoundResult PulsePlayback::reset() {
    OperationWait flushed;
    pa_operation* operation = nullptr;
    {
        Lock lock(connection_);
        if (const SoundResult reason = unusableReason(); reason != SoundOk) {
            return reason;
        }
        cancelDrain();
        releaseBuffers();
        operation = library_.pa_stream_flush(stream_, OperationWait::onStreamSuccess, &flushed);
    }
    if (const SoundResult result = await(operation, flushed); result != SoundOk) {
        return result;
    }
    // The flush moved the server's write position back to its read position;
    // nothing written before is left to play.
    const SoundResult result = takeWritePosition();
    Lock lock(connection_);
    played_ = writePosition_;
    return result;
}

// Learns where the server will put the next written byte.
SoundResult PulsePlayback::takeWritePosition() {
    OperationWait updated;
    pa_operation* operation = nullptr;
    {
        Lock lock(connection_);
        operation = library_.pa_stream_update_timing_info(stream_, OperationWait::onStreamSuccess, &updated);
    }
    if (const SoundResult result = await(operation, updated); result != SoundOk) {
        return result;
    }
    Lock lock(connection_);
    const pa_timing_info* timing = library_.pa_stream_get_timing_info(stream_);
    if (timing == nullptr) {
        return toResult(SoundError::Unspecified);
    }
    writePosition_ = timing->write_index_corrupt ? timing->read_index : timing->write_index;
    return SoundOk;
}

void PulsePlayback::releaseBuffers() {
    while (!queue_.empty()) {
        WaveBuffer* buffer = queue_.front().buffer;
        queue_.pop_front();
        giveBackBuffer(*buffer, buffer->bytesRecorded.load(std::memory_order_relaxed));
        signalDevice();
    }
}

void PulsePlayback::stopActivity() {
    if (timer_ != nullptr) {
        connection_.api()->time_free(timer_);
        timer_ = nullptr;
    }
    if (timingRequest_ != nullptr) {
        library_.pa_operation_cancel(timingRequest_);
        library_.pa_operation_unref(timingRequest_);
        timingRequest_ = nullptr;
    }
    cancelDrain();
}

void PulsePlayback::scheduleProgressCheck() {
    const timeval when = progressCheckTime();
    pa_mainloop_api* api = connection_.api();
    if (timer_ == nullptr) {
        timer_ = api->time_new(api, &when, onProgressTimer, this);
    } else {
        api->time_restart(timer_, &when);
    }
}

void PulsePlayback::onProgressTimer(pa_mainloop_api* /*api*/, pa_time_event* /*event*/, const struct timeval* /*when*/,
                                    void* userdata) {
    auto* self = static_cast<PulsePlayback*>(userdata);
    runCallback([self] {
        self->requestProgress();
        self->scheduleProgressCheck();
    });
}

// Asks the server for its read position while buffers are playing.
void PulsePlayback::requestProgress() {
    if ((queue_.empty() && played_ >= writePosition_) || corked_ || timingRequest_ != nullptr ||
        unusableReason() != SoundOk) {
        return;
    }
    timingRequest_ = library_.pa_stream_update_timing_info(stream_, onTimingUpdate, this);
}

void PulsePlayback::onTimingUpdate(pa_stream* /*stream*/, int success, void* userdata) {
    auto* self = static_cast<PulsePlayback*>(userdata);
    runCallback([self, success] {
        if (self->timingRequest_ != nullptr) {
            self->library_.pa_operation_unref(self->timingRequest_);
            self->timingRequest_ = nullptr;
        }
        if (success != 0) {
            self->giveBackPlayed();
        }
    });
}

void PulsePlayback::giveBackPlayed() {
    const pa_timing_info* timing = library_.pa_stream_get_timing_info(stream_);
    if (timing == nullptr || timing->read_index_corrupt) {
        return;
    }
    giveBackUpTo(timing->read_index);
    playHeldBackSound(timing->read_index);
    // What the sink has taken it plays after its own latency.
    const auto sinkLatencyBytes =
        static_cast<std::int64_t>(timing->sink_usec * SpeechBytesPerSecond / MicrosecondsPerSecond) &
        ~static_cast<std::int64_t>(SpeechBytesPerSample - 1);
    playedUpTo(timing->read_index - sinkLatencyBytes);
}

// A server may hold back a stream that has less written than its own cycle
// (PipeWire does, whatever the stream asked for), while the engine, having
// written both its buffers, waits for one back. When the server has read
// nothing for a while although sound is waiting, a drain makes it play out
// what it has.
void PulsePlayback::playHeldBackSound(std::int64_t readIndex) {
    if (readIndex != lastReadIndex_ || queue_.empty() || drainRequest_ != nullptr) {
        lastReadIndex_ = readIndex;
        unmovedChecks_ = 0;
        return;
    }
    if (++unmovedChecks_ >= HeldBackChecks) {
        unmovedChecks_ = 0;
        requestDrain();
    }
}

void PulsePlayback::giveBackUpTo(std::int64_t position) {
    while (!queue_.empty() && queue_.front().end <= position) {
        WaveBuffer* buffer = queue_.front().buffer;
        queue_.pop_front();
        giveBackBuffer(*buffer, buffer->bytesRecorded.load(std::memory_order_relaxed));
        signalDeviceFromCallback();
    }
}

}  // namespace nativeaudio::platform::pulse
