/*
 * An in-memory sound backend with one input and one output Device, whose state tests set and read
 * directly. Opening a direction creates a Stream tied to that Device's openId. Each Stream call
 * takes mutex_, answers NotOpen once the id no longer matches, logs its Operation, then returns an
 * injected failure, a lost-device code or the result of its action. Sound moves only when a test
 * call, or the optional clock thread, advances it: recordInto and playFrom fill or drain the
 * queued buffers, give them back and signal the open's event. changed_ is notified after changes
 * so waitUntil can recheck, while device-list watches are kept and told under the separate
 * watchMutex_.
 */
#include "platform/SimulatedSound.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <deque>

namespace nativeaudio::platform {

namespace {

// Counts on Close being the last Operation, so every operation indexes the injection table and
// OperationNames.
constexpr std::size_t OperationCount = static_cast<std::size_t>(SimulatedSound::Operation::Close) + 1;
// Caps each wait in waitUntil, so a condition that turns true without changed() being notified is
// still seen within this interval.
constexpr auto WaitRecheckInterval = std::chrono::milliseconds(5);
constexpr SoundResult NotOpen = toResult(SoundError::NotOpen);
// Each direction starts with one device; setDeviceCount with 0 makes caps and open report NoDevice
// and listDevices report nothing.
constexpr std::uint32_t DefaultDeviceCount = 1;
constexpr std::uint16_t SimulatedChannels = 1;
constexpr unsigned BitsPerByte = 8;
// Samples travel as two bytes, low byte first: pushCaptureSamples splits them this way and
// playedSamples joins them back, so 0x1234 becomes 0x34 then 0x12.
constexpr std::uint16_t LowByteMask = 0xFF;

// Listed in the order of the Operation enumerators, since operationName indexes by the
// enumerator's value.
constexpr std::array<const char*, OperationCount> OperationNames = {
    "caps", "open", "prepare", "unprepare", "submit", "start", "pause", "restart", "drain", "reset", "close"};

const char* deviceName(WaveDirection direction) {
    return direction == WaveDirection::Input ? "Simulated microphone" : "Simulated speaker";
}

SoundDeviceInfo defaultDeviceInfo(WaveDirection direction) {
    SoundDeviceInfo info;
    info.id = direction == WaveDirection::Input ? "simulated-microphone" : "simulated-speaker";
    info.name = deviceName(direction);
    info.isDefault = true;
    info.sampleRate = SpeechSampleRate;
    info.channels = SimulatedChannels;
    info.sampleType = SoundSampleType::Int16;
    return info;
}

}  // namespace

// The state of one direction. Every field is read and written only with mutex_ held.
struct SimulatedSound::Device {
    // A failure set by failNext or failAlways: `always` fails every call, otherwise `remaining`
    // counts down the calls still to fail.
    struct Injection {
        SoundResult code = SoundOk;
        std::uint32_t remaining = 0;
        bool always = false;
    };

    std::uint32_t count = DefaultDeviceCount;
    std::vector<SoundDeviceInfo> list;
    // Cleared by each open and set by openDevice only after a successful open by identifier;
    // removeDevice compares against it.
    std::string chosen;  // identifier the open device was opened by
    bool open = false;
    // Raised by each open, so a Stream from an earlier open stops matching.
    std::uint64_t openId = 0;  // a Stream holding an older id is closed
    // Set by open, cleared by close; signalled on open, close, loss and each buffer given back.
    Event* event = nullptr;
    // Buffers in submission order; only the front one is recorded into or played from.
    std::deque<WaveBuffer*> queue;
    std::uint32_t progress = 0;  // bytes recorded into / played from queue.front()
    bool started = false;
    bool paused = false;
    bool stalled = false;
    SoundResult lost = SoundOk;
    std::array<Injection, OperationCount> injections{};
    std::vector<Operation> log;
    std::deque<std::uint8_t> microphone;  // capture: bytes still to be heard
    bool held = false;                    // capture: the microphone's bytes were heard already
    std::vector<std::uint8_t> speaker;    // playback: bytes played
    std::vector<std::uint32_t> writtenLengths;

    void signal() const {
        if (event != nullptr) {
            event->set();
        }
    }
    bool canRecord() const { return open && started && !stalled && lost == SoundOk; }
    // Capture needs start() before it records, while playback plays from open onwards until
    // paused; either stops when stalled or lost.
    bool canPlay() const { return open && !paused && !stalled && lost == SoundOk; }
};

// The SoundStream of one open simulated device.
class SimulatedSound::Stream : public SoundStream {
public:
    // The shared owner keeps the SimulatedSound alive as long as the Stream; openId ties the
    // Stream to the open that made it.
    Stream(std::shared_ptr<SimulatedSound> owner, WaveDirection direction, std::uint64_t openId)
        : owner_(std::move(owner)), direction_(direction), openId_(openId) {}

    // If the device was closed already or opened again since, close() just returns NotOpen, so
    // destroying a stale Stream changes nothing.
    ~Stream() override { close(); }

    SoundResult prepare(WaveBuffer&) override {
        return perform(Operation::Prepare, [](Device&) { return SoundOk; });
    }
    // A buffer given back can be unprepared even after the device was lost.
    SoundResult unprepare(WaveBuffer&) override {
        return perform(
            Operation::Unprepare, [](Device&) { return SoundOk; }, WhenLost::Works);
    }
    // Only the buffer's address is queued, so the buffer must outlive its time on the device; with
    // held sound on, it may be filled and given back before submit returns.
    SoundResult submit(WaveBuffer& buffer) override {
        return perform(Operation::Submit, [&](Device& d) {
            if (direction_ == WaveDirection::Output) {
                d.writtenLengths.push_back(buffer.bufferLength);
            }
            d.queue.push_back(&buffer);
            owner_->fillFromHeldSound(d);
            return SoundOk;
        });
    }
    SoundResult start() override {
        return perform(Operation::Start, [](Device& d) {
            d.started = true;
            return SoundOk;
        });
    }
    SoundResult pause() override {
        return perform(Operation::Pause, [](Device& d) {
            d.paused = true;
            return SoundOk;
        });
    }
    SoundResult restart() override {
        return perform(Operation::Restart, [](Device& d) {
            d.paused = false;
            return SoundOk;
        });
    }
    // The simulated speaker plays every sample anyway; the call is logged.
    SoundResult drain() override {
        return perform(Operation::Drain, [](Device&) { return SoundOk; });
    }
    // The simulated speaker holds nothing beyond its queue: what is queued
    // and not yet played is all there is.
    SoundResult unplayedBytes(std::uint64_t& bytes) override {
        // Zeroed first, so every failing return also reports no bytes.
        bytes = 0;
        std::lock_guard lock(owner_->mutex_);
        const Device& d = owner_->device(direction_);
        if (!d.open || d.openId != openId_) {
            return NotOpen;
        }
        if (d.lost != SoundOk) {
            return d.lost;
        }
        for (const WaveBuffer* buffer : d.queue) {
            bytes += buffer->bufferLength;
        }
        // Subtracts what the front buffer has already played; min keeps it from going below zero.
        // With two queued 320-byte buffers and progress 100, bytes is 640 − 100 = 540.
        bytes -= std::min<std::uint64_t>(bytes, d.progress);
        return SoundOk;
    }
    // Stops capture and gives back every queued buffer; paused is left as it was.
    SoundResult reset() override {
        return perform(Operation::Reset, [&](Device& d) {
            d.started = false;
            owner_->giveBackAll(d);
            return SoundOk;
        });
    }
    // Skips perform, so it works on a lost device and clears the lost code. An injected Close
    // failure is returned, but the device is closed all the same. The event is signalled before it
    // is dropped so a waiter sees the close.
    SoundResult close() override {
        std::lock_guard lock(owner_->mutex_);
        Device& d = owner_->device(direction_);
        if (!d.open || d.openId != openId_) {
            return NotOpen;
        }
        d.log.push_back(Operation::Close);
        const SoundResult result = owner_->injectedFailure(d, Operation::Close);
        owner_->giveBackAll(d);
        d.open = false;
        d.started = false;
        d.paused = false;
        d.lost = SoundOk;
        d.signal();
        d.event = nullptr;
        owner_->changed();
        return result;
    }
    // A closed or stale stream reports no failure here, not NotOpen.
    SoundResult failure() const override {
        std::lock_guard lock(owner_->mutex_);
        const Device& d = owner_->device(direction_);
        return d.open && d.openId == openId_ ? d.lost : SoundOk;
    }

private:
    // Works lets a call reach its action on a lost device; unprepare is the one caller passing it.
    enum class WhenLost { Fails, Works };

    // Logs the call, then applies an injected failure, a lost device or the action.
    template <typename Action>
    SoundResult perform(Operation operation, Action&& action, WhenLost whenLost = WhenLost::Fails) {
        std::lock_guard lock(owner_->mutex_);
        Device& d = owner_->device(direction_);
        if (!d.open || d.openId != openId_) {
            return NotOpen;
        }
        d.log.push_back(operation);
        // The call is logged even when it fails. An injected failure outranks a lost device, and
        // the action runs only when neither applies.
        SoundResult result = owner_->injectedFailure(d, operation);
        if (result == SoundOk) {
            result = d.lost != SoundOk && whenLost == WhenLost::Fails ? d.lost : action(d);
        }
        owner_->changed();
        return result;
    }

    std::shared_ptr<SimulatedSound> owner_;
    WaveDirection direction_;
    std::uint64_t openId_;
};

// Indexes OperationNames directly, so `operation` must be one of the enumerators.
const char* SimulatedSound::operationName(Operation operation) noexcept {
    return OperationNames[static_cast<std::size_t>(operation)];
}

SimulatedSound::SimulatedSound() : input_(std::make_unique<Device>()), output_(std::make_unique<Device>()) {
    input_->list = {defaultDeviceInfo(WaveDirection::Input)};
    output_->list = {defaultDeviceInfo(WaveDirection::Output)};
}

// The clock thread calls advanceTime on this object, so it is stopped and joined before the
// members go.
SimulatedSound::~SimulatedSound() {
    stopRealTimeClock();
}

SimulatedSound::Device& SimulatedSound::device(WaveDirection direction) const {
    return direction == WaveDirection::Input ? *input_ : *output_;
}

void SimulatedSound::changed() {
    changed_.notify_all();
}

// Runs with mutex_ held. After failNext with times 2 the next two calls return the code and the
// third succeeds.
SoundResult SimulatedSound::injectedFailure(Device& d, Operation operation) {
    Device::Injection& injection = d.injections[static_cast<std::size_t>(operation)];
    if (injection.always) {
        return injection.code;
    }
    if (injection.remaining > 0) {
        --injection.remaining;
        return injection.code;
    }
    return SoundOk;
}

// Records `bytes` of microphone sound into the queued buffers; full buffers
// are given back. Sound heard while no buffer is queued is lost.
std::uint32_t SimulatedSound::recordInto(Device& d, std::uint32_t bytes, bool giveBackFull) {
    std::uint32_t returned = 0;
    for (std::uint32_t i = 0; i < bytes; ++i) {
        std::uint8_t value = 0;
        if (!d.microphone.empty()) {
            value = d.microphone.front();
            d.microphone.pop_front();
        }
        if (d.queue.empty()) {
            continue;
        }
        WaveBuffer& buffer = *d.queue.front();
        buffer.data[d.progress++] = static_cast<std::byte>(value);
        if (d.progress == buffer.bufferLength && giveBackFull) {
            d.queue.pop_front();
            d.progress = 0;
            // A full capture buffer goes back reporting its whole length as recorded.
            giveBackBuffer(buffer, buffer.bufferLength);
            d.signal();
            ++returned;
        }
    }
    return returned;
}

// Plays `bytes` from the queued buffers; fully played buffers are given back.
std::uint32_t SimulatedSound::playFrom(Device& d, std::uint32_t bytes) {
    std::uint32_t returned = 0;
    while (bytes > 0 && !d.queue.empty()) {
        WaveBuffer& buffer = *d.queue.front();
        const std::uint32_t take = std::min(bytes, buffer.bufferLength - d.progress);
        const auto* from = reinterpret_cast<const std::uint8_t*>(buffer.data) + d.progress;
        d.speaker.insert(d.speaker.end(), from, from + take);
        d.progress += take;
        bytes -= take;
        if (d.progress == buffer.bufferLength) {
            d.queue.pop_front();
            d.progress = 0;
            // A playback buffer goes back with its own bytesRecorded value unchanged.
            giveBackBuffer(buffer, buffer.bytesRecorded.load(std::memory_order_relaxed));
            d.signal();
            ++returned;
        }
    }
    return returned;
}

// Gives back every queued buffer; a capture buffer in progress keeps its count.
void SimulatedSound::giveBackAll(Device& d) {
    // The input device is told apart by address.
    const bool capture = &d == input_.get();
    bool first = true;
    while (!d.queue.empty()) {
        WaveBuffer& buffer = *d.queue.front();
        d.queue.pop_front();
        const std::uint32_t recorded =
            capture ? (first ? d.progress : 0) : buffer.bytesRecorded.load(std::memory_order_relaxed);
        giveBackBuffer(buffer, recorded);
        first = false;
        d.signal();
    }
    d.progress = 0;
}

void SimulatedSound::setInstalled(bool installed) {
    std::lock_guard lock(mutex_);
    installed_ = installed;
}

void SimulatedSound::setDeviceCount(WaveDirection direction, std::uint32_t count) {
    std::lock_guard lock(mutex_);
    device(direction).count = count;
}

// The list is replaced under mutex_, and watches are told only after that lock is released.
void SimulatedSound::setDeviceList(WaveDirection direction, std::vector<SoundDeviceInfo> devices) {
    {
        std::lock_guard lock(mutex_);
        device(direction).list = std::move(devices);
    }
    tellWatches(SoundDeviceChange::ListChanged);
}

// Erases every entry with that id. A device opened by that id becomes lost with DeviceRemoved,
// capture stops and its buffers come back. One opened as the default has an empty chosen and stays
// up.
void SimulatedSound::removeDevice(WaveDirection direction, const std::string& id) {
    {
        std::lock_guard lock(mutex_);
        Device& d = device(direction);
        std::erase_if(d.list, [&](const SoundDeviceInfo& info) { return info.id == id; });
        if (d.open && d.lost == SoundOk && !d.chosen.empty() && d.chosen == id) {
            d.lost = toResult(SoundError::DeviceRemoved);
            d.started = false;
            giveBackAll(d);
            // giveBackAll signals once per buffer; this signal also covers an empty queue.
            d.signal();
        }
        changed();
    }
    tellWatches(SoundDeviceChange::ListChanged);
}

// A watch on the simulated lists: registered while it lives.
class SimulatedSound::Watch final : public SoundDeviceWatch {
public:
    explicit Watch(std::shared_ptr<SimulatedSound> owner) : owner_(std::move(owner)) {}
    ~Watch() override {
        std::lock_guard lock(owner_->watchMutex_);
        std::erase_if(owner_->watches_, [this](const auto& entry) { return entry.first == this; });
    }

private:
    std::shared_ptr<SimulatedSound> owner_;
};

// Listeners run in registration order while watchMutex_ is held.
void SimulatedSound::tellWatches(SoundDeviceChange change) {
    std::lock_guard lock(watchMutex_);
    for (const auto& [watch, listener] : watches_) {
        listener(change);
    }
}

// Replaces any earlier injection for that operation; times 0 leaves the operation succeeding.
void SimulatedSound::failNext(WaveDirection direction, Operation operation, SoundResult code, std::uint32_t times) {
    std::lock_guard lock(mutex_);
    device(direction).injections[static_cast<std::size_t>(operation)] = {code, times, false};
}

// Stays in force until clearFailures or a failNext for the same operation replaces it.
void SimulatedSound::failAlways(WaveDirection direction, Operation operation, SoundResult code) {
    std::lock_guard lock(mutex_);
    device(direction).injections[static_cast<std::size_t>(operation)] = {code, 0, true};
}

void SimulatedSound::clearFailures() {
    std::lock_guard lock(mutex_);
    input_->injections = {};
    output_->injections = {};
}

// A stalled device neither records nor plays; queued buffers stay where they are. The flag
// outlives close and open.
void SimulatedSound::setStalled(WaveDirection direction, bool stalled) {
    std::lock_guard lock(mutex_);
    device(direction).stalled = stalled;
    changed();
}

// Only an open, not yet lost device is affected, so the first code wins. Stream calls then return
// it, except unprepare and close, and close clears it.
void SimulatedSound::loseDevice(WaveDirection direction, SoundResult code) {
    std::lock_guard lock(mutex_);
    Device& d = device(direction);
    if (!d.open || d.lost != SoundOk) {
        return;
    }
    d.lost = code;
    d.started = false;
    giveBackAll(d);
    d.signal();
    changed();
}

void SimulatedSound::pushCaptureSamples(std::span<const std::int16_t> samples) {
    std::lock_guard lock(mutex_);
    for (const std::int16_t sample : samples) {
        const auto bits = static_cast<std::uint16_t>(sample);
        input_->microphone.push_back(static_cast<std::uint8_t>(bits & LowByteMask));
        input_->microphone.push_back(static_cast<std::uint8_t>(bits >> BitsPerByte));
    }
    // With held sound on, new samples may complete queued buffers at once.
    fillFromHeldSound(*input_);
    changed();
}

void SimulatedSound::holdCapturedSound(bool held) {
    std::lock_guard lock(mutex_);
    input_->held = held;
    fillFromHeldSound(*input_);
    changed();
}

// Records into the front buffer only when the microphone holds enough bytes to finish it, so a
// buffer is never part-filled here. Front 320 bytes at progress 0 with 700 bytes pending fills two
// buffers and leaves 60.
void SimulatedSound::fillFromHeldSound(Device& d) {
    while (d.held && d.canRecord() && !d.queue.empty() &&
           d.microphone.size() >= d.queue.front()->bufferLength - d.progress) {
        recordInto(d, d.queue.front()->bufferLength - d.progress, true);
    }
}

// Each round records exactly what the front buffer still needs, so each gives back one buffer;
// missing microphone bytes become silence. Stops at `count`, an empty queue, or a device that
// cannot record.
std::uint32_t SimulatedSound::returnCaptureBuffers(std::uint32_t count) {
    std::lock_guard lock(mutex_);
    Device& d = *input_;
    std::uint32_t returned = 0;
    while (returned < count && d.canRecord() && !d.queue.empty()) {
        returned += recordInto(d, d.queue.front()->bufferLength - d.progress, true);
    }
    changed();
    return returned;
}

// Gives back the front buffer reporting `bytes` recorded, capped at its length, and records only
// the part beyond current progress: progress 100 with bytes 250 records 150 more. Returns false
// when the device cannot record or nothing is queued.
bool SimulatedSound::returnPartialCaptureBuffer(std::uint32_t bytes) {
    std::lock_guard lock(mutex_);
    Device& d = *input_;
    if (!d.canRecord() || d.queue.empty()) {
        return false;
    }
    WaveBuffer& buffer = *d.queue.front();
    bytes = std::min(bytes, buffer.bufferLength);
    if (bytes > d.progress) {
        recordInto(d, bytes - d.progress, false);
    }
    d.queue.pop_front();
    d.progress = 0;
    giveBackBuffer(buffer, bytes);
    d.signal();
    changed();
    return true;
}

// Plays out the rest of each front buffer; a paused, stalled or lost device gives back none.
std::uint32_t SimulatedSound::completeOutputBuffers(std::uint32_t count) {
    std::lock_guard lock(mutex_);
    Device& d = *output_;
    std::uint32_t returned = 0;
    while (returned < count && d.canPlay() && !d.queue.empty()) {
        returned += playFrom(d, d.queue.front()->bufferLength - d.progress);
    }
    changed();
    return returned;
}

// A trailing odd byte is left out.
std::vector<std::int16_t> SimulatedSound::playedSamples() const {
    std::lock_guard lock(mutex_);
    const std::vector<std::uint8_t>& bytes = output_->speaker;
    std::vector<std::int16_t> samples(bytes.size() / SpeechBytesPerSample);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto low = static_cast<std::uint16_t>(bytes[SpeechBytesPerSample * i]);
        const auto high = static_cast<std::uint16_t>(bytes[SpeechBytesPerSample * i + 1]);
        samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << BitsPerByte)));
    }
    return samples;
}

// Erasing the bytes just read is still right if the clock added more between the two locks, since
// the speaker only grows at its end; an odd byte stays for later.
std::vector<std::int16_t> SimulatedSound::takePlayedSamples() {
    std::vector<std::int16_t> samples = playedSamples();
    std::lock_guard lock(mutex_);
    const std::size_t taken = samples.size() * SpeechBytesPerSample;
    output_->speaker.erase(output_->speaker.begin(), output_->speaker.begin() + static_cast<std::ptrdiff_t>(taken));
    return samples;
}

std::vector<std::uint32_t> SimulatedSound::writtenLengths() const {
    std::lock_guard lock(mutex_);
    return output_->writtenLengths;
}

// Moves the same number of bytes in both directions, each only if that device can record or play.
void SimulatedSound::advanceTime(std::uint32_t ms) {
    const std::uint32_t bytes = speechBytesForMs(ms);
    std::lock_guard lock(mutex_);
    if (input_->canRecord()) {
        recordInto(*input_, bytes, true);
    }
    if (output_->canPlay()) {
        playFrom(*output_, bytes);
    }
    changed();
}

// Any earlier clock is stopped first. The thread waits one tick on clockStop_ and, on each
// timeout, calls advanceTime with clockMutex_ released, so stopRealTimeClock can take the lock.
void SimulatedSound::startRealTimeClock(std::uint32_t tickMs) {
    stopRealTimeClock();
    std::lock_guard lock(clockMutex_);
    clockRunning_ = true;
    clock_ = std::thread([this, tickMs] {
        std::unique_lock clockLock(clockMutex_);
        while (!clockStop_.wait_for(clockLock, std::chrono::milliseconds(tickMs), [this] { return !clockRunning_; })) {
            clockLock.unlock();
            advanceTime(tickMs);
            clockLock.lock();
        }
    });
}

// The thread is moved out under the lock but joined after releasing it: the thread must take
// clockMutex_ again to see the stop, so joining under it would never return.
void SimulatedSound::stopRealTimeClock() {
    std::thread clock;
    {
        std::lock_guard lock(clockMutex_);
        clockRunning_ = false;
        clock = std::move(clock_);
    }
    clockStop_.notify_all();
    if (clock.joinable()) {
        clock.join();
    }
}

bool SimulatedSound::isOpen(WaveDirection direction) const {
    std::lock_guard lock(mutex_);
    return device(direction).open;
}

// Reads the capture device only; isPaused below reads the playback device only.
bool SimulatedSound::isStarted() const {
    std::lock_guard lock(mutex_);
    return input_->started;
}

bool SimulatedSound::isPaused() const {
    std::lock_guard lock(mutex_);
    return output_->paused;
}

std::uint32_t SimulatedSound::queuedBuffers(WaveDirection direction) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::uint32_t>(device(direction).queue.size());
}

// Bytes recorded so far into the front capture buffer.
std::uint32_t SimulatedSound::captureFill() const {
    std::lock_guard lock(mutex_);
    return input_->progress;
}

std::vector<SimulatedSound::Operation> SimulatedSound::operations(WaveDirection direction) const {
    std::lock_guard lock(mutex_);
    return device(direction).log;
}

std::uint32_t SimulatedSound::operationCount(WaveDirection direction, Operation operation) const {
    std::lock_guard lock(mutex_);
    const auto& log = device(direction).log;
    return static_cast<std::uint32_t>(std::count(log.begin(), log.end(), operation));
}

// `condition` runs without mutex_ held, so it can call the locking queries here. Returns true as
// soon as it holds, even with a zero timeout.
bool SimulatedSound::waitUntil(const std::function<bool()>& condition, std::uint32_t timeoutMs) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (condition()) {
            return true;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) {
            return false;
        }
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::min<std::chrono::steady_clock::duration>(end - now, WaitRecheckInterval));
    }
}

bool SimulatedSound::isInstalled() {
    std::lock_guard lock(mutex_);
    return installed_;
}

std::uint32_t SimulatedSound::deviceCount(WaveDirection direction) {
    std::lock_guard lock(mutex_);
    return device(direction).count;
}

// Logged first, and an injected failure comes before the device-count check. caps is zeroed before
// the name is copied with at most NameLength − 1 characters, so it stays terminated.
SoundResult SimulatedSound::defaultCaps(WaveDirection direction, WaveDeviceCaps& caps) {
    std::lock_guard lock(mutex_);
    Device& d = device(direction);
    d.log.push_back(Operation::Caps);
    if (const SoundResult failure = injectedFailure(d, Operation::Caps); failure != SoundOk) {
        return failure;
    }
    if (d.count == 0) {
        return toResult(SoundError::NoDevice);
    }
    caps = WaveDeviceCaps{};
    std::strncpy(caps.name, deviceName(direction), WaveDeviceCaps::NameLength - 1);
    caps.channels = SimulatedChannels;
    return SoundOk;
}

// With no device, `devices` is left untouched and the call still succeeds.
SoundResult SimulatedSound::listDevices(WaveDirection direction, std::vector<SoundDeviceInfo>& devices) {
    std::lock_guard lock(mutex_);
    const Device& d = device(direction);
    if (d.count != 0) {
        devices = d.list;
    }
    return SoundOk;
}

// An empty id opens the default device. Otherwise failedStep names the step reached: Caps while
// the id is checked against the list, Open once open() runs.
SoundResult SimulatedSound::openDevice(WaveDirection direction, const std::string& deviceId, Event& event,
                                       Event& cancel, std::unique_ptr<SoundStream>& stream, OpenStep& failedStep) {
    if (deviceId.empty()) {
        return openDefault(direction, event, cancel, stream, failedStep);
    }
    failedStep = OpenStep::Caps;
    {
        std::lock_guard lock(mutex_);
        const Device& d = device(direction);
        if (d.count == 0 || std::none_of(d.list.begin(), d.list.end(),
                                         [&](const SoundDeviceInfo& info) { return info.id == deviceId; })) {
            return toResult(SoundError::NoDevice);
        }
    }
    // Polls without waiting: any result but TimedOut means cancel was signalled.
    if (cancel.wait(0) != WaitResult::TimedOut) {
        return toResult(SoundError::Cancelled);
    }
    failedStep = OpenStep::Open;
    const SoundResult result = open(direction, event, stream);
    if (result == SoundOk) {
        std::lock_guard lock(mutex_);
        // Set after open(), which clears chosen on every open.
        device(direction).chosen = deviceId;
    }
    return result;
}

SoundResult SimulatedSound::watchDevices(SoundDeviceListener listener, std::unique_ptr<SoundDeviceWatch>& watch) {
    // shared_from_this requires the SimulatedSound to be owned by a shared_ptr.
    auto started = std::make_unique<Watch>(shared_from_this());
    std::lock_guard lock(watchMutex_);
    watches_.emplace_back(started.get(), std::move(listener));
    watch = std::move(started);
    return SoundOk;
}

std::string SimulatedSound::openedDeviceId(WaveDirection direction) const {
    std::lock_guard lock(mutex_);
    const Device& d = device(direction);
    // Empty when closed or opened as the default.
    return d.open ? d.chosen : std::string();
}

// Checks run in order: log, injected failure, no device, then DeviceBusy for a device already
// open.
SoundResult SimulatedSound::open(WaveDirection direction, Event& event, std::unique_ptr<SoundStream>& stream) {
    std::lock_guard lock(mutex_);
    Device& d = device(direction);
    d.log.push_back(Operation::Open);
    if (const SoundResult failure = injectedFailure(d, Operation::Open); failure != SoundOk) {
        return failure;
    }
    if (d.count == 0) {
        return toResult(SoundError::NoDevice);
    }
    if (d.open) {
        return toResult(SoundError::DeviceBusy);
    }
    // Raising openId makes every Stream from an earlier open answer NotOpen. Injections and the
    // stall flag carry over from before.
    stream = std::make_unique<Stream>(shared_from_this(), direction, ++d.openId);
    d.open = true;
    d.started = false;
    d.paused = false;
    d.lost = SoundOk;
    d.chosen.clear();
    d.progress = 0;
    d.event = &event;
    d.signal();
    changed();
    return SoundOk;
}

}  // namespace nativeaudio::platform
