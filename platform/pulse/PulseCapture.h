#pragma once

#include <deque>

#include "platform/pulse/PulseStream.h"

namespace nativeaudio::platform::pulse {

// Recording from the default source into the buffers handed over, in order.
// Sound that arrives while no buffer is free waits in the stream and fills
// the next buffer handed over at once, so a recording held up for a while
// catches up as fast as its buffers come back. The server converts the
// source's rate and sample format to 16 kHz 16-bit; the channels come as the
// source has them and are averaged here, since servers mix them to mono
// differently (PulseAudio averages, PipeWire sums at -3 dB each).
class PulseCapture final : public PulseStream {
public:
    PulseCapture(const PulseLibrary& library, Event& deviceEvent) noexcept;
    ~PulseCapture() override;

    SoundResult submit(WaveBuffer& buffer) override;
    SoundResult start() override;
    SoundResult pause() override;
    SoundResult restart() override;
    SoundResult drain() override;
    SoundResult unplayedBytes(std::uint64_t& bytes) override;
    SoundResult reset() override;

private:
    const char* streamName() const override { return CaptureStreamName; }
    int connectStream(pa_stream* stream) override;
    SoundResult afterConnect() override;
    void releaseBuffers() override;
    void stopActivity() override;

    // Who reads: the loop (its callback) or the engine (submit); they signal
    // the device event differently (see PulseStream).
    enum class Caller { Loop, Engine };

    static void onReadable(pa_stream* stream, std::size_t bytes, void* userdata);
    void readAvailable(std::size_t readable, Caller caller);
    void dropAvailable();
    void deferNextRead();
    std::size_t record(const std::byte* data, std::size_t size, Caller caller, bool& filledBuffer);

    // Guarded by the connection lock.
    std::deque<WaveBuffer*> queue_;
    std::uint32_t filled_ = 0;                 // bytes recorded into queue_.front()
    std::size_t fragmentTaken_ = 0;            // bytes of the stream's current fragment already recorded
    std::uint32_t channels_ = SpeechChannels;  // of the stream: the source's
    bool recording_ = false;
};

}  // namespace nativeaudio::platform::pulse
