#pragma once

#include <cstdint>
#include <deque>

#include "platform/pulse/PulseStream.h"

namespace nativeaudio::platform::pulse {

// Playback to the default sink. A buffer's data goes to the server when it
// is written; the buffer is given back once the server's read position has
// passed its end, which the stream checks every ProgressPollUsec. At the end
// of a stream drain() has the server play out the rest, a part shorter than
// its processing cycle included; every buffer comes back when it is done.
// Played means heard: the read position less the sink's latency, and all
// that was written once the server has confirmed a drain.
class PulsePlayback final : public PulseStream {
public:
    PulsePlayback(const PulseLibrary& library, Event& deviceEvent) noexcept;
    ~PulsePlayback() override;

    SoundResult submit(WaveBuffer& buffer) override;
    SoundResult start() override;
    SoundResult pause() override;
    SoundResult restart() override;
    SoundResult drain() override;
    SoundResult unplayedBytes(std::uint64_t& bytes) override;
    SoundResult reset() override;

private:
    struct Queued {
        WaveBuffer* buffer;
        std::int64_t end;  // stream position just after its last byte
    };

    const char* streamName() const override { return PlaybackStreamName; }
    int connectStream(pa_stream* stream) override;
    SoundResult afterConnect() override;
    void releaseBuffers() override;
    void stopActivity() override;

    SoundResult cork(int corked);
    SoundResult takeWritePosition();
    void scheduleProgressCheck();
    static void onProgressTimer(pa_mainloop_api* api, pa_time_event* event, const struct timeval* when, void* userdata);
    static void onTimingUpdate(pa_stream* stream, int success, void* userdata);
    void requestProgress();
    void giveBackPlayed();
    // Gives back, in order, the buffers that end at or before `position`.
    void giveBackUpTo(std::int64_t position);
    static void onDrained(pa_stream* stream, int success, void* userdata);
    void drained(bool success);
    // Drains a stream whose sound the server holds back (see the definition).
    void playHeldBackSound(std::int64_t readIndex);
    SoundResult requestDrain();
    void cancelDrain();
    // Moves the played position on to `position` (never back).
    void playedUpTo(std::int64_t position);

    // Guarded by the connection lock.
    std::deque<Queued> queue_;
    std::int64_t writePosition_ = 0;
    bool corked_ = false;
    pa_time_event* timer_ = nullptr;
    pa_operation* timingRequest_ = nullptr;
    pa_operation* drainRequest_ = nullptr;
    std::int64_t drainEnd_ = 0;  // write position when the drain was asked for
    // Stream position up to which the sink has played (heard, not only taken).
    std::int64_t played_ = 0;
    // The server's read position at the last progress check, and how many
    // checks in a row found it unmoved with sound waiting.
    std::int64_t lastReadIndex_ = -1;
    int unmovedChecks_ = 0;
};

}  // namespace nativeaudio::platform::pulse
