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

// Writes the mean of each frame's `channels` samples as one mono sample.
void averageChannels(const std::byte* frames, std::size_t count, std::uint32_t channels, std::byte* mono) {
    for (std::size_t frame = 0; frame < count; ++frame) {
        std::int32_t sum = 0;
        for (std::uint32_t channel = 0; channel < channels; ++channel) {
            std::int16_t sample = 0;
            std::memcpy(&sample, frames + (frame * channels + channel) * SpeechBytesPerSample, sizeof sample);
            sum += sample;
        }
        const auto mean = static_cast<std::int16_t>(sum / static_cast<std::int32_t>(channels));
        std::memcpy(mono + frame * SpeechBytesPerSample, &mean, sizeof mean);
    }
}

}  // namespace

PulseCapture::PulseCapture(const PulseLibrary& library, Event& deviceEvent) noexcept
    : PulseStream(library, deviceEvent) {}

PulseCapture::~PulseCapture() {
    close();
}

// The stream takes the source's channels (FIX_CHANNELS), so that the server
// only converts the rate and format and the mix to mono is ours.
int PulseCapture::connectStream(pa_stream* stream) {
    library_.pa_stream_set_read_callback(stream, onReadable, this);
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY |
                                                      PA_STREAM_FIX_CHANNELS | pinnedFlag());
    return library_.pa_stream_connect_record(stream, chosenDevice(), &CaptureAttributes, flags);
}

// The stream's channel count, now that the server has fixed it; a server
// that changed more than that is refused.
SoundResult PulseCapture::afterConnect() {
    Lock lock(connection_);
    const pa_sample_spec* format = library_.pa_stream_get_sample_spec(stream_);
    if (format == nullptr || format->channels == 0 || format->format != PA_SAMPLE_S16LE ||
        format->rate != SpeechSampleRate) {
        return toResult(SoundError::BadFormat);
    }
    channels_ = format->channels;
    return SoundOk;
}

// Sound the server sent while no buffer was free waits in the stream; the
// new buffer is filled from it at once.
SoundResult PulseCapture::submit(WaveBuffer& buffer) {
    Lock lock(connection_);
    if (const SoundResult reason = unusableReason(); reason != SoundOk) {
        return reason;
    }
    queue_.push_back(&buffer);
    if (recording_ && queue_.size() == 1) {
        readAvailable(library_.pa_stream_readable_size(stream_), Caller::Engine);
    }
    return SoundOk;
}

SoundResult PulseCapture::start() {
    OperationWait uncorked;
    pa_operation* operation = nullptr;
    {
        Lock lock(connection_);
        if (const SoundResult reason = unusableReason(); reason != SoundOk) {
            return reason;
        }
        recording_ = true;
        operation = library_.pa_stream_cork(stream_, CorkOff, OperationWait::onStreamSuccess, &uncorked);
        if (operation == nullptr) {
            return failedCall();
        }
    }
    return await(operation, uncorked);
}

SoundResult PulseCapture::pause() {
    return toResult(SoundError::NotSupported);
}

SoundResult PulseCapture::restart() {
    return toResult(SoundError::NotSupported);
}

SoundResult PulseCapture::drain() {
    return toResult(SoundError::NotSupported);
}

SoundResult PulseCapture::unplayedBytes(std::uint64_t& bytes) {
    bytes = 0;
    return toResult(SoundError::NotSupported);
}

SoundResult PulseCapture::reset() {
    OperationWait corked;
    OperationWait flushed;
    pa_operation* cork = nullptr;
    pa_operation* flush = nullptr;
    {
        Lock lock(connection_);
        if (const SoundResult reason = unusableReason(); reason != SoundOk) {
            return reason;
        }
        // Sound still arriving from before the cork is dropped on reception.
        recording_ = false;
        connection_.stopDeferring();
        releaseBuffers();
        dropAvailable();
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
    runCallback([userdata, bytes] { static_cast<PulseCapture*>(userdata)->readAvailable(bytes, Caller::Loop); });
}

// Reads up to the `readable` bytes the stream holds, fragment by fragment
// (without a last call that finds nothing: this runs for every packet the
// server sends), into the queued buffers. While recording, sound that finds
// no free buffer stays in the stream for the next one (the server keeps up
// to its limit for a stream); while not recording it is dropped.
void PulseCapture::readAvailable(std::size_t readable, Caller caller) {
    bool filledBuffer = false;
    std::size_t taken = 0;
    while (taken < readable && !(recording_ && queue_.empty())) {
        const void* data = nullptr;
        std::size_t size = 0;
        if (library_.pa_stream_peek(stream_, &data, &size) < 0 || size == 0) {
            break;
        }
        const std::size_t rest = size - fragmentTaken_;
        std::size_t used = rest;
        if (recording_) {
            // A hole in the stream (no data) is recorded as silence.
            const std::byte* from = data != nullptr ? static_cast<const std::byte*>(data) + fragmentTaken_ : nullptr;
            used = record(from, rest, caller, filledBuffer);
        }
        if (used < rest) {
            fragmentTaken_ += used;  // the buffers ran out within this fragment
            break;
        }
        library_.pa_stream_drop(stream_);
        fragmentTaken_ = 0;
        taken += size;
    }
    if (filledBuffer) {
        deferNextRead();
    }
}

// Drops everything the stream holds (lock held).
void PulseCapture::dropAvailable() {
    const void* data = nullptr;
    std::size_t size = 0;
    while (library_.pa_stream_readable_size(stream_) > 0 && library_.pa_stream_peek(stream_, &data, &size) >= 0 &&
           size > 0) {
        library_.pa_stream_drop(stream_);
    }
    fragmentTaken_ = 0;
}

// After a buffer was filled: lets the sound for the rest of the next one
// gather, unless it is there already (the loop reads a backlog at once).
void PulseCapture::deferNextRead() {
    if (!recording_ || queue_.empty()) {
        return;
    }
    const std::uint32_t missingMs = (queue_.front()->bufferLength - filled_) / speechBytesForMs(1);
    if (missingMs > CaptureReadEarlyMs) {
        connection_.deferInput(missingMs - CaptureReadEarlyMs);
    }
}

// Copies sound into the queued buffers (mono byte by byte, several channels
// averaged frame by frame) and gives back those that are full (`filledBuffer`
// set if any); returns how much of it found a buffer, or all of it when a
// torn frame is left, which is dropped.
std::size_t PulseCapture::record(const std::byte* data, std::size_t size, Caller caller, bool& filledBuffer) {
    const bool mono = channels_ == SpeechChannels;
    const std::size_t readUnit = mono ? 1 : std::size_t{channels_} * SpeechBytesPerSample;
    const std::size_t writeUnit = mono ? 1 : SpeechBytesPerSample;
    std::size_t offset = 0;
    while (offset < size && !queue_.empty()) {
        if (size - offset < readUnit) {
            return size;
        }
        WaveBuffer& buffer = *queue_.front();
        const std::size_t units =
            std::min<std::size_t>((size - offset) / readUnit, (buffer.bufferLength - filled_) / writeUnit);
        if (data == nullptr) {
            std::memset(buffer.data + filled_, 0, units * writeUnit);
        } else if (mono) {
            std::memcpy(buffer.data + filled_, data + offset, units);
        } else {
            averageChannels(data + offset, units, channels_, buffer.data + filled_);
        }
        filled_ += static_cast<std::uint32_t>(units * writeUnit);
        offset += units * readUnit;
        if (buffer.bufferLength - filled_ < writeUnit) {
            queue_.pop_front();
            giveBackBuffer(buffer, filled_);
            filled_ = 0;
            if (caller == Caller::Loop) {
                signalDeviceFromCallback();
            } else {
                signalDevice();
            }
            filledBuffer = true;
        }
    }
    return offset;
}

}  // namespace nativeaudio::platform::pulse
