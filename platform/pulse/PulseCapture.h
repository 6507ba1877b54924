#pragma once

#include <deque>

#include "platform/pulse/PulseStream.h"

namespace nativeaudio::platform::pulse {

// Recording from the default source into the buffers handed over, in order.
class PulseCapture final : public PulseStream {
public:
    PulseCapture(const PulseLibrary& library, Event& deviceEvent) noexcept;
    ~PulseCapture() override;

    SoundResult submit(WaveBuffer& buffer) override;
    SoundResult start() override;
    SoundResult pause() override;
    SoundResult restart() override;
    SoundResult drain() override;
    SoundResult reset() override;

private:
    const char* streamName() const override { return CaptureStreamName; }
    int connectStream(pa_stream* stream) override;
    void releaseBuffers() override;
    void stopActivity() override;

    static void onReadable(pa_stream* stream, std::size_t bytes, void* userdata);
    void readAvailable(std::size_t readable);
    void deferNextRead();
    bool record(const std::byte* data, std::size_t size);

    // Guarded by the connection lock.
    std::deque<WaveBuffer*> queue_;
    std::uint32_t filled_ = 0;  // bytes recorded into queue_.front()
    bool recording_ = false;
};

}  // namespace nativeaudio::platform::pulse
