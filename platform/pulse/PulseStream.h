#pragma once

#include <atomic>
#include <string>

#include "platform/Event.h"
#include "platform/pulse/PulseConnection.h"
#include "platform/SoundBackend.h"

namespace nativeaudio::platform::pulse {

// What capture and playback streams share: the connection, the server
// stream, the device event, and turning a vanished server into ServerLost
// (buffers given back, event signalled) instead of a hang.
class PulseStream : public SoundStream, private PulseConnection::FailureListener {
public:
    PulseStream(const PulseLibrary& library, Event& deviceEvent) noexcept;
    ~PulseStream() override;
    PulseStream(const PulseStream&) = delete;
    PulseStream& operator=(const PulseStream&) = delete;

    // Connects to the server, unless the connection is up already, and to
    // the default device; signals the event. Gives up with Cancelled as soon
    // as `cancel` (when given) is signalled.
    SoundResult open(Event* cancel = nullptr);

    // Connects open() to the source or sink of that name instead of the
    // default, and keeps it there: the server may not move the stream, and
    // when the device goes away the stream fails with DeviceRemoved.
    void chooseDevice(std::string name) { chosen_ = std::move(name); }

    // The stream's connection, for questions asked on it before open().
    PulseConnection& connection() noexcept { return connection_; }

    SoundResult prepare(WaveBuffer& buffer) override;
    SoundResult unprepare(WaveBuffer& buffer) override;
    SoundResult close() override;
    SoundResult failure() const override;

protected:
    using Lock = PulseConnection::Lock;

    // The stream's name as the server shows it.
    virtual const char* streamName() const = 0;
    // Connects `stream` to chosenDevice() with pinnedFlag() (lock held).
    virtual int connectStream(pa_stream* stream) = 0;
    // Runs once the stream is ready, without the lock.
    virtual SoundResult afterConnect() { return SoundOk; }
    // Gives back every buffer the device holds (lock held).
    virtual void releaseBuffers() = 0;
    // Ends timers and requests of its own (lock held), before disconnecting.
    virtual void stopActivity() {}

    // The device to connect to: null for the default one.
    const char* chosenDevice() const noexcept { return chosen_.empty() ? nullptr : chosen_.c_str(); }
    // PA_STREAM_DONT_MOVE for a chosen device, else no flag.
    pa_stream_flags_t pinnedFlag() const noexcept;

    // Why the stream cannot be used now: 0 while it can, NotOpen once closed,
    // else the code of its failure (lock held or not).
    SoundResult unusableReason() const noexcept;
    // Waits for an operation started under the lock (call without it);
    // during open() the open's cancel event ends it too.
    SoundResult await(pa_operation* operation, OperationWait& wait, std::uint32_t timeoutMs = OperationTimeoutMs);
    // The result for a libpulse call that failed at once (lock held).
    SoundResult failedCall() const noexcept;
    // Marks the device failed: buffers back, event signalled (lock held).
    void markLost(SoundResult code);

    void signalDevice() noexcept { deviceEvent_.set(); }
    // The same from a callback: the event is set once the loop has let go of
    // the lock, which the woken engine's next call needs.
    void signalDeviceFromCallback() noexcept { connection_.setAfterDispatch(deviceEvent_); }

    PulseConnection connection_;
    const PulseLibrary& library_;
    pa_stream* stream_ = nullptr;

private:
    SoundResult connectToDevice();
    static void onStreamState(pa_stream* stream, void* userdata);
    static void onStreamMoved(pa_stream* stream, void* userdata);
    void streamMoved();
    void streamStateChanged();
    void onConnectionFailed() override;
    SoundResult connectFailure() const;

    Event& deviceEvent_;
    Event ready_{Event::ResetMode::Manual};
    Event failed_{Event::ResetMode::Manual};
    std::atomic<SoundResult> lost_{SoundOk};
    std::atomic<bool> closed_{false};
    Event* cancel_ = nullptr;  // set while open() runs, on the opening thread only
    std::string chosen_;       // set before open(), read-only after
};

}  // namespace nativeaudio::platform::pulse
