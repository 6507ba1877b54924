#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <span>
#include <thread>
#include <vector>

#include "platform/SoundBackend.h"

namespace nativeaudio::platform {

// A sound system for tests: one input and one output device, driven by the
// test instead of a clock, with every failure available on demand.
// Thread-safe: the engine thread uses the devices while the test thread
// drives and inspects them.
//
//   auto sound = std::make_shared<SimulatedSound>();
//   ScopedSoundBackend useIt(sound);
//   ... start the engine thread ...
//   ASSERT_TRUE(sound->waitUntil([&] { return sound->queuedBuffers(WaveDirection::Input) == 4; }));
//   sound->pushCaptureSamples(speech);
//   sound->returnCaptureBuffers(2);     // or sound->advanceTime(90);
//
// Create it with std::make_shared: open devices keep it alive.
class SimulatedSound : public SoundBackend, public std::enable_shared_from_this<SimulatedSound> {
public:
    // The device operations, for failure injection and the operation log.
    enum class Operation { Caps, Open, Prepare, Unprepare, Submit, Start, Pause, Restart, Drain, Reset, Close };
    static const char* operationName(Operation operation) noexcept;

    SimulatedSound();
    ~SimulatedSound() override;
    SimulatedSound(const SimulatedSound&) = delete;
    SimulatedSound& operator=(const SimulatedSound&) = delete;

    // --- configuration -----------------------------------------------------
    void setInstalled(bool installed);                                  // default true
    void setDeviceCount(WaveDirection direction, std::uint32_t count);  // default 1
    // What listDevices reports while the device count is not 0; by default
    // one default device, "simulated-microphone" / "simulated-speaker".
    void setDeviceList(WaveDirection direction, std::vector<SoundDeviceInfo> devices);
    // A device unplugged: it leaves the list, a device open on it by its
    // identifier fails with DeviceRemoved (as loseDevice), a device open as
    // the default goes on (the system moved it), and watches are told.
    void removeDevice(WaveDirection direction, const std::string& id);

    // The next `times` calls of `operation` fail with `code` (and change
    // nothing, except Close, which closes all the same). Submit failures are
    // refused hand-overs: the buffer stays with the caller.
    void failNext(WaveDirection direction, Operation operation, SoundResult code, std::uint32_t times = 1);
    void failAlways(WaveDirection direction, Operation operation, SoundResult code);
    void clearFailures();

    // A stalled device keeps its buffers: time passes, nothing is given back.
    void setStalled(WaveDirection direction, bool stalled);

    // The device fails on its own, like a sound server that went away: held
    // buffers are given back, the event is signalled, failure() and every
    // later operation but close() report `code`.
    void loseDevice(WaveDirection direction, SoundResult code = toResult(SoundError::ServerLost));

    // --- capture -------------------------------------------------------------
    // Samples the microphone will hear next; after them it hears silence.
    void pushCaptureSamples(std::span<const std::int16_t> samples);
    // While held, the pushed samples count as sound the system captured
    // earlier and holds for the reader (after a stalled process): every
    // buffer handed to a started device is filled and given back at once
    // while they last.
    void holdCapturedSound(bool held);

    // Fills the oldest `count` queued capture buffers completely and gives
    // them back (one event signal each; an auto-reset event therefore wakes
    // its waiter once for all of them). Only a started device that is neither
    // stalled nor lost records. Returns how many were given back.
    std::uint32_t returnCaptureBuffers(std::uint32_t count);

    // Gives back the oldest queued buffer with only `bytes` recorded in it
    // (same conditions as above). False when there was none to give back.
    bool returnPartialCaptureBuffer(std::uint32_t bytes);

    // --- playback ------------------------------------------------------------
    // Plays the oldest `count` queued output buffers to their end and gives
    // them back, unless the device is paused, stalled or lost. Returns how
    // many were given back.
    std::uint32_t completeOutputBuffers(std::uint32_t count);

    // Everything played so far, in order, and the same while clearing it.
    std::vector<std::int16_t> playedSamples() const;
    std::vector<std::int16_t> takePlayedSamples();
    // Length in bytes of each buffer queued by write(), in order.
    std::vector<std::uint32_t> writtenLengths() const;

    // --- clock ---------------------------------------------------------------
    // Lets `ms` of sound time pass: a started, unstalled input records ms
    // worth of samples into its queued buffers, an unpaused, unstalled output
    // plays ms worth; buffers that become full or fully played are given back.
    // Microphone sound heard while no buffer is queued is lost.
    void advanceTime(std::uint32_t ms);

    // Runs advanceTime(tickMs) every tickMs of real time on a thread of its
    // own until stopRealTimeClock() or destruction.
    void startRealTimeClock(std::uint32_t tickMs);
    void stopRealTimeClock();

    // --- inspection ----------------------------------------------------------
    bool isOpen(WaveDirection direction) const;
    // The identifier the open device was opened by; empty for the default.
    std::string openedDeviceId(WaveDirection direction) const;
    bool isStarted() const;  // input recording
    bool isPaused() const;   // output halted
    std::uint32_t queuedBuffers(WaveDirection direction) const;
    // Bytes recorded so far into the oldest queued capture buffer.
    std::uint32_t captureFill() const;
    // Every call made on the devices of that direction, failed ones included.
    std::vector<Operation> operations(WaveDirection direction) const;
    std::uint32_t operationCount(WaveDirection direction, Operation operation) const;

    // Waits until condition() holds (checked on every device change and at
    // least every few milliseconds). False when timeoutMs ran out first.
    bool waitUntil(const std::function<bool()>& condition, std::uint32_t timeoutMs = 2000) const;

    // --- SoundBackend --------------------------------------------------------
    bool isInstalled() override;
    std::uint32_t deviceCount(WaveDirection direction) override;
    SoundResult defaultCaps(WaveDirection direction, WaveDeviceCaps& caps) override;
    SoundResult listDevices(WaveDirection direction, std::vector<SoundDeviceInfo>& devices) override;
    SoundResult openDevice(WaveDirection direction, const std::string& deviceId, Event& event, Event& cancel,
                           std::unique_ptr<SoundStream>& stream, OpenStep& failedStep) override;
    SoundResult watchDevices(SoundDeviceListener listener, std::unique_ptr<SoundDeviceWatch>& watch) override;
    SoundResult open(WaveDirection direction, Event& event, std::unique_ptr<SoundStream>& stream) override;

    struct Device;  // state of one simulated device
    class Stream;   // the SoundStream handed to WaveIn/WaveOut

private:
    friend class Stream;
    Device& device(WaveDirection direction) const;
    SoundResult injectedFailure(Device& device, Operation operation);
    std::uint32_t recordInto(Device& device, std::uint32_t bytes, bool giveBackFull);
    void fillFromHeldSound(Device& device);
    std::uint32_t playFrom(Device& device, std::uint32_t bytes);
    void giveBackAll(Device& device);
    void changed();
    void tellWatches(SoundDeviceChange change);
    class Watch;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::unique_ptr<Device> input_;
    std::unique_ptr<Device> output_;
    bool installed_ = true;
    // The listeners of the running watches; calls to them are made under
    // watchMutex_, which a watch's destructor takes, so none follows it.
    std::mutex watchMutex_;
    std::vector<std::pair<const Watch*, SoundDeviceListener>> watches_;

    std::mutex clockMutex_;
    std::condition_variable clockStop_;
    bool clockRunning_ = false;
    std::thread clock_;
};

}  // namespace nativeaudio::platform
