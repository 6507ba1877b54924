/*
 * Runs WaveIn, WaveOut, listSoundDevices and watchSoundDevices against the private sound server.
 * pactl, run through popen, loads and unloads null sinks and reads back what the server reports.
 * NullSink ties one loaded module to the life of an object. The fixture records the default sink
 * in SetUp and restores it in TearDown, because several tests change it. Recording checks play a
 * seeded signal with paplay and search for it in the capture; playback checks record a sink's
 * monitor with parecord. Watch tests collect callbacks into an event or a locked list and poll
 * until the expected change appears.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/SoundDevices.h"
#include "platform/WaveDevice.h"
#include "support/ChildProcess.h"
#include "support/PulseTestServer.h"
#include "support/TestBuffers.h"
#include "support/TestSignal.h"

// Devices other than the default on the private server: listed, chosen,
// unloaded while in use, and watched. Each test loads the null sinks it needs
// ("speaker2", "microphone2") and unloads them, so the default devices that
// the other tests use stay as they are.

namespace nativeaudio::platform {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using testing::TestBuffers;

constexpr std::uint32_t CaptureLength = 1440;   // 45 ms
constexpr std::uint32_t PlaybackLength = 4800;  // 150 ms
constexpr std::uint32_t PlaybackSamples = PlaybackLength / SpeechBytesPerSample;
constexpr std::size_t CaptureCount = 8;
// Only two playback buffers, so every block after the second must wait for a buffer to be given
// back before it can be refilled.
constexpr std::size_t PlaybackCount = 2;
// An idle null sink may render up to 2 s ahead before the first sound.
constexpr std::uint32_t FirstBufferWaitMs = 3000;
constexpr std::uint32_t DeviceWaitMs = 1000;
// Upper bound for each wait on something the server itself must do: attach a client, fail a
// device, report a change.
constexpr std::uint32_t BoundMs = 5000;
constexpr std::uint32_t SignalSamples = SpeechSampleRate;  // one second
// Time after waitUntilPlayed returns for the monitor recorder to receive the last of the sound
// before it is stopped.
constexpr auto SpeakerLatency = 300ms;
// The pactl listing counted to learn when parecord has attached as a recording client.
constexpr const char* Recordings = "source-outputs";

// Runs pactl on the server of PULSE_SERVER and returns what it printed.
std::string pactl(const std::string& arguments) {
    std::string output;
    // `timeout 5` caps each pactl run so a server that does not answer cannot hang the test;
    // stderr is dropped so that only normal output is parsed.
    FILE* pipe = ::popen(("timeout 5 pactl " + arguments + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) {
        // A failed popen gives empty text, which callers treat as not found: a sink not loaded, or
        // an empty index.
        return output;
    }
    char chunk[256];
    while (std::fgets(chunk, sizeof(chunk), pipe) != nullptr) {
        output += chunk;
    }
    ::pclose(pipe);
    return output;
}

// PulseAudio's null sink rewinds what it rendered when a stream asks, which a
// monitor hears twice; the test server's sinks are made without rewinds too.
// PipeWire's has no rewinds and takes no such option.
std::string nullSinkOptions() {
    // Returns its option with a leading space so that it can be appended straight onto the
    // load-module arguments; when the server's info names PipeWire it returns an empty string.
    return pactl("info").find("PipeWire") == std::string::npos ? " norewinds=1" : "";
}

// A null sink "name" (its monitor "name.monitor") at 16 kHz mono, loaded for
// the life of the object.
class NullSink {
public:
    explicit NullSink(const std::string& name) : name_(name) {
        // load-module prints the new module's index; atoi stops at the trailing newline, and empty
        // output, meaning the load failed, gives -1.
        const std::string index =
            pactl("load-module module-null-sink sink_name=" + name + " sink_properties=device.description=" + name +
                  " format=s16le rate=16000 channels=1" + nullSinkOptions());
        module_ = index.empty() ? -1 : std::atoi(index.c_str());
    }
    // Unloading in the destructor removes the sink even when an assertion ends the test early.
    ~NullSink() { unload(); }
    // Not copyable, so two objects can never unload the same module.
    NullSink(const NullSink&) = delete;
    NullSink& operator=(const NullSink&) = delete;

    bool isLoaded() const { return module_ >= 0; }
    const std::string& name() const { return name_; }
    std::string monitor() const { return name_ + ".monitor"; }
    // Setting module_ to -1 lets a test unload early and the destructor call this again without a
    // second pactl run.
    void unload() {
        if (module_ >= 0) {
            pactl("unload-module " + std::to_string(module_));
            module_ = -1;
        }
    }

private:
    std::string name_;
    int module_ = -1;
};

// The server's index of the sink `name`, as `pactl list short sinks` prints it.
std::string sinkIndex(const std::string& name) {
    std::istringstream lines(pactl("list short sinks"));
    std::string index;
    std::string sink;
    std::string rest;
    // Reads the first two words of a line (index, name) and skips the rest; for example, a line
    // beginning "3 speaker2" gives "3" for "speaker2".
    while (lines >> index >> sink && std::getline(lines, rest)) {
        if (sink == name) {
            return index;
        }
    }
    // Empty when no sink has that name.
    return {};
}

// The sink index each playback stream of a client is on (the server's own
// loopbacks have no client: "-").
std::vector<std::string> playbackSinks() {
    std::istringstream lines(pactl("list short sink-inputs"));
    std::vector<std::string> sinks;
    std::string index;
    std::string sink;
    std::string client;
    std::string rest;
    // The first three words are the stream index, its sink index and its client; the rest of the
    // line is skipped.
    while (lines >> index >> sink >> client && std::getline(lines, rest)) {
        if (client != "-") {
            sinks.push_back(sink);
        }
    }
    return sinks;
}

const SoundDeviceInfo* find(const std::vector<SoundDeviceInfo>& devices, const std::string& id) {
    const auto found =
        std::find_if(devices.begin(), devices.end(), [&](const SoundDeviceInfo& device) { return device.id == id; });
    // Points into `devices`, so it is valid only while that vector stays unchanged; nullptr when
    // no device has the identifier.
    return found == devices.end() ? nullptr : &*found;
}

template <typename Condition>
bool eventually(Condition condition, std::uint32_t timeoutMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (Clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class PulseDevices : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::sharedServerConfigured()) {
            GTEST_SKIP() << "needs the private sound server; run through ctest";
        }
        defaultSink_ = serverDefault("Default Sink: ");
        // Tests compare devices with the default sink, so an info output without that label fails
        // here.
        ASSERT_FALSE(defaultSink_.empty());
    }

    void TearDown() override {
        // Empty when SetUp skipped or failed, so there is nothing to restore.
        if (!defaultSink_.empty()) {
            pactl("set-default-sink " + defaultSink_);
        }
    }

    static std::string serverDefault(const std::string& label) {
        std::istringstream lines(pactl("info"));
        for (std::string line; std::getline(lines, line);) {
            // rfind from position 0 only matches at the start, which makes this a starts-with test
            // on each info line.
            if (line.rfind(label, 0) == 0) {
                return line.substr(label.size());
            }
        }
        return {};
    }

    // Opens `device` by its identifier (empty: the default).
    template <typename Device>
    SoundResult open(Device& device, const std::string& id, Event& event) {
        // openDevice reports the step that failed through this; the value is not used here.
        OpenStep failedStep = OpenStep::Count;
        return device.openDevice(SpeechFormat, id, event, cancel_, failedStep);
    }

    // Records from `source` while `sink` plays one second of test signal;
    // true when the recording holds it, sample for sample.
    bool recordsTheSignalBitForBit(const std::string& source, const std::string& sink) {
        Event event{Event::ResetMode::Auto};
        TestBuffers buffers{CaptureCount, CaptureLength};
        WaveIn in;
        EXPECT_EQ(open(in, source, event), SoundOk);
        for (std::size_t i = 0; i < CaptureCount; ++i) {
            EXPECT_EQ(in.prepare(buffers[i]), SoundOk);
            EXPECT_EQ(in.addBuffer(buffers[i]), SoundOk);
        }
        EXPECT_EQ(in.start(), SoundOk);
        const testing::TemporaryFolder folder;
        const std::string signalFile = folder.path() + "/signal.raw";
        const auto signal = testing::makeTestSignal(SignalSamples, 51);
        EXPECT_TRUE(testing::writeRawSamples(signalFile, signal));
        testing::ChildProcess player(
            {"paplay", "--raw", "--format=s16le", "--rate=16000", "--channels=1", "-d", sink, signalFile});
        std::vector<std::int16_t> captured;
        // An overall cap of 10 s; once the player exits, the cap shrinks to 500 ms more, for sound
        // still on its way.
        auto stopAt = Clock::now() + 10s;
        bool playerDone = false;
        // Buffers come back in ring order, so `current` walks 0 to 7 and wraps around.
        for (std::size_t current = 0; Clock::now() < stopAt; current = (current + 1) % CaptureCount) {
            const auto end = Clock::now() + std::chrono::milliseconds(FirstBufferWaitMs);
            // Waits up to FirstBufferWaitMs per buffer, because an idle null sink can delay the
            // first sound; stops early once the device reports a failure.
            while (buffers[current].bytesRecorded.load() < CaptureLength && Clock::now() < end &&
                   in.failure() == SoundOk) {
                event.wait(DeviceWaitMs);
            }
            if (buffers[current].bytesRecorded.load() < CaptureLength) {
                ADD_FAILURE() << "buffer " << current << " did not come back";
                break;
            }
            const auto block = testing::samplesOf(buffers[current].data, CaptureLength);
            captured.insert(captured.end(), block.begin(), block.end());
            // bytesRecorded is the fill level this loop waits on, so it is cleared before the
            // buffer is handed back.
            buffers[current].bytesRecorded = 0;
            EXPECT_EQ(in.addBuffer(buffers[current]), SoundOk);
            if (!playerDone && player.waitFor(0).has_value()) {
                playerDone = true;
                stopAt = Clock::now() + 500ms;  // what is still on its way
            }
        }
        EXPECT_EQ(in.reset(), SoundOk);
        // The capture starts before the player and holds silence first, so the signal is searched
        // for anywhere in it.
        return testing::findSamples(captured, signal).has_value();
    }

    // Plays six buffers of test signal on `sink`; true when its monitor heard
    // them sample for sample.
    bool playsTheSignalBitForBit(const std::string& sink) {
        constexpr std::size_t Blocks = 6;
        const auto signal = testing::makeTestSignal(Blocks * PlaybackSamples, 52);
        const testing::TemporaryFolder folder;
        const std::string recording = folder.path() + "/speaker.raw";
        // Counting recording clients first lets the wait for one more confirm that parecord is
        // attached before playback starts; otherwise the start of the signal could be missed.
        const int before = testing::serverClientCount(Recordings);
        testing::ChildProcess recorder({"parecord", "--raw", "--format=s16le", "--rate=16000", "--channels=1",
                                        "--latency-msec=20", "-d", sink + ".monitor", recording});
        EXPECT_TRUE(testing::waitForServerClients(Recordings, before + 1, BoundMs));
        Event event{Event::ResetMode::Manual};
        TestBuffers buffers{PlaybackCount, PlaybackLength};
        WaveOut out;
        EXPECT_EQ(open(out, sink, event), SoundOk);
        for (std::size_t block = 0; block < Blocks; ++block) {
            // Blocks alternate between the two buffers: block 2 reuses buffer 0, block 3 reuses
            // buffer 1, and so on.
            WaveBuffer& buffer = buffers[block % PlaybackCount];
            if (block >= PlaybackCount) {
                EXPECT_TRUE(awaitGiveBack(out, event, buffer));
            }
            std::memcpy(buffer.data, signal.data() + block * PlaybackSamples, PlaybackLength);
            EXPECT_EQ(out.prepare(buffer), SoundOk);
            EXPECT_EQ(out.write(buffer), SoundOk);
        }
        EXPECT_EQ(out.waitUntilPlayed(BoundMs), SoundOk);
        std::this_thread::sleep_for(SpeakerLatency);
        // SIGINT lets parecord stop and finish its file; the wait for it to exit comes before the
        // file is read.
        recorder.signal(SIGINT);
        EXPECT_TRUE(recorder.waitFor(BoundMs).has_value());
        return testing::findSamples(testing::readRawSamples(recording), signal).has_value();
    }

    // unprepare succeeds only once the device has given the buffer back, so retrying it is the
    // test for completion. The event is manual reset and is reset after each wait; otherwise every
    // later wait would return at once.
    static bool awaitGiveBack(WaveOut& out, Event& event, WaveBuffer& buffer) {
        const auto end = Clock::now() + std::chrono::milliseconds(FirstBufferWaitMs);
        while (out.unprepare(buffer) != SoundOk) {
            if (Clock::now() >= end || out.failure() != SoundOk) {
                return false;
            }
            event.wait(DeviceWaitMs / 10);
            event.reset();
        }
        return true;
    }

    std::string defaultSink_;
    Event cancel_{Event::ResetMode::Manual};
};

TEST_F(PulseDevices, ListsNamesDefaultsAndMonitors) {
    NullSink speaker2("speaker2");
    ASSERT_TRUE(speaker2.isLoaded());
    std::vector<SoundDeviceInfo> sinks;
    ASSERT_EQ(listSoundDevices(WaveDirection::Output, sinks), SoundOk);
    const SoundDeviceInfo* chosen = find(sinks, "speaker2");
    const SoundDeviceInfo* fallback = find(sinks, defaultSink_);
    ASSERT_NE(chosen, nullptr);
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(chosen->name, "speaker2");
    EXPECT_FALSE(chosen->isDefault);
    EXPECT_TRUE(fallback->isDefault);
    // Exactly one device in the list is marked as the default.
    EXPECT_EQ(std::count_if(sinks.begin(), sinks.end(), [](const auto& d) { return d.isDefault; }), 1);
    // speaker2 was loaded at 16 kHz mono, so the listed format must match the speech format.
    EXPECT_EQ(chosen->sampleRate, SpeechSampleRate);
    EXPECT_EQ(chosen->channels, 1u);
    EXPECT_NE(chosen->sampleType, SoundSampleType::Unknown);

    std::vector<SoundDeviceInfo> sources;
    ASSERT_EQ(listSoundDevices(WaveDirection::Input, sources), SoundOk);
    const SoundDeviceInfo* monitor = find(sources, speaker2.monitor());
    ASSERT_NE(monitor, nullptr);
    EXPECT_TRUE(monitor->isMonitor);
    EXPECT_FALSE(monitor->isDefault);
    const std::string defaultSource = serverDefault("Default Source: ");
    const SoundDeviceInfo* microphone = find(sources, defaultSource);
    ASSERT_NE(microphone, nullptr) << defaultSource;
    EXPECT_TRUE(microphone->isDefault);
}

TEST_F(PulseDevices, RecordsFromAChosenSourceBitForBit) {
    NullSink microphone2("microphone2");
    ASSERT_TRUE(microphone2.isLoaded());
    EXPECT_TRUE(recordsTheSignalBitForBit(microphone2.monitor(), microphone2.name()));
}

TEST_F(PulseDevices, PlaysOnAChosenSinkBitForBit) {
    NullSink speaker2("speaker2");
    ASSERT_TRUE(speaker2.isLoaded());
    EXPECT_TRUE(playsTheSignalBitForBit(speaker2.name()));
}

TEST_F(PulseDevices, ADeviceNotThereIsNoDeviceAtTheCheck) {
    Event event{Event::ResetMode::Auto};
    WaveIn in;
    OpenStep failedStep = OpenStep::Count;
    EXPECT_EQ(in.openDevice(SpeechFormat, "no-such-source", event, cancel_, failedStep),
              toResult(SoundError::NoDevice));
    // A missing device is caught at the Caps step, before any stream is made.
    EXPECT_EQ(failedStep, OpenStep::Caps);
    EXPECT_FALSE(in.isOpen());
}

// Unloading the chosen device while it runs: the device fails on its own
// with DeviceRemoved, its buffers given back.
TEST_F(PulseDevices, UnloadingTheChosenDeviceFailsItWithDeviceRemoved) {
    // The same unload check runs for both directions, each using two buffers of PlaybackLength
    // bytes.
    for (const WaveDirection direction : {WaveDirection::Input, WaveDirection::Output}) {
        const bool capture = direction == WaveDirection::Input;
        SCOPED_TRACE(capture ? "capture" : "playback");
        NullSink sink(capture ? "microphone2" : "speaker2");
        ASSERT_TRUE(sink.isLoaded());
        Event event{Event::ResetMode::Manual};
        TestBuffers buffers{PlaybackCount, PlaybackLength};
        WaveIn in;
        WaveOut out;
        // Points at whichever device is in use, so the shared checks below run through WaveDevice.
        WaveDevice* device = &in;
        if (capture) {
            // Capture is from the monitor of microphone2, so unloading that sink removes the
            // source as well.
            ASSERT_EQ(open(in, sink.monitor(), event), SoundOk);
            for (std::size_t i = 0; i < PlaybackCount; ++i) {
                ASSERT_EQ(in.prepare(buffers[i]), SoundOk);
                ASSERT_EQ(in.addBuffer(buffers[i]), SoundOk);
            }
            ASSERT_EQ(in.start(), SoundOk);
        } else {
            device = &out;
            ASSERT_EQ(open(out, sink.name(), event), SoundOk);
            for (std::size_t i = 0; i < PlaybackCount; ++i) {
                ASSERT_EQ(out.prepare(buffers[i]), SoundOk);
                ASSERT_EQ(out.write(buffers[i]), SoundOk);
            }
        }
        // Lets the stream run for a while before its device disappears.
        std::this_thread::sleep_for(100ms);
        const auto unloaded = Clock::now();
        sink.unload();
        // Polled, because the failure arrives on its own, after the server notices the unload.
        ASSERT_TRUE(eventually([&] { return device->failure() != SoundOk; }, BoundMs));
        const auto noticedMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - unloaded);
        // Printed for information only; the one bound enforced is BoundMs.
        std::cout << "noticed after " << noticedMs.count() << " ms\n";
        EXPECT_EQ(device->failure(), toResult(SoundError::DeviceRemoved));
        EXPECT_TRUE(buffers[0].isDone() && buffers[1].isDone()) << "every buffer is given back";
        EXPECT_EQ(device->close(), SoundOk);
    }
}

// A playback on the default sink while the default changes, and while the
// sink it plays on is unloaded: the server moves the stream, which goes on
// without a failure.
TEST_F(PulseDevices, APlaybackOnTheDefaultFollowsTheServerSilently) {
    NullSink speaker2("speaker2");
    ASSERT_TRUE(speaker2.isLoaded());
    Event event{Event::ResetMode::Manual};
    TestBuffers buffers{PlaybackCount, PlaybackLength};
    WaveOut out;
    // An empty identifier opens the default sink.
    ASSERT_EQ(open(out, "", event), SoundOk);
    const auto playFor = [&](std::size_t blocks) {
        for (std::size_t block = 0; block < blocks; ++block) {
            WaveBuffer& buffer = buffers[block % PlaybackCount];
            // A buffer still queued is waited for until the device gives it back, then reused.
            if (buffer.isQueued() && !awaitGiveBack(out, event, buffer)) {
                return false;
            }
            if (out.prepare(buffer) != SoundOk || out.write(buffer) != SoundOk) {
                return false;
            }
        }
        return true;
    };
    ASSERT_TRUE(playFor(4));
    // The single client stream is on the default sink, found by its index.
    EXPECT_EQ(playbackSinks(), std::vector<std::string>{sinkIndex(defaultSink_)});

    pactl("set-default-sink " + speaker2.name());
    ASSERT_TRUE(playFor(4));
    EXPECT_EQ(out.failure(), SoundOk);
    EXPECT_EQ(playbackSinks(), std::vector<std::string>{sinkIndex(speaker2.name())}) << "moved to the new default";

    // Taken before the unload, because the sink is gone from the list afterwards.
    const std::string removed = sinkIndex(speaker2.name());
    speaker2.unload();
    ASSERT_TRUE(playFor(4));
    EXPECT_EQ(out.failure(), SoundOk);
    const auto sinks = playbackSinks();
    ASSERT_EQ(sinks.size(), 1u);
    EXPECT_NE(sinks[0], removed) << "moved off the removed sink";
    EXPECT_EQ(out.waitUntilPlayed(BoundMs), SoundOk);
}

TEST_F(PulseDevices, AWatchHearsDevicesComeAndGoAndTheDefaultChange) {
    Event changed{Event::ResetMode::Auto};
    std::unique_ptr<SoundDeviceWatch> watch;
    ASSERT_EQ(watchSoundDevices(
                  [&](SoundDeviceChange change) {
                      if (change == SoundDeviceChange::ListChanged) {
                          changed.set();
                      }
                  },
                  watch),
              SoundOk);
    // Drains signals until 200 ms pass without one, so the next wait sees only the next change.
    const auto settle = [&] {
        while (changed.wait(200) == WaitResult::Signalled) {
        }
    };
    NullSink speaker2("speaker2");
    ASSERT_TRUE(speaker2.isLoaded());
    EXPECT_EQ(changed.wait(BoundMs), WaitResult::Signalled) << "loaded";
    settle();
    pactl("set-default-sink " + speaker2.name());
    EXPECT_EQ(changed.wait(BoundMs), WaitResult::Signalled) << "new default";
    pactl("set-default-sink " + defaultSink_);
    settle();
    speaker2.unload();
    EXPECT_EQ(changed.wait(BoundMs), WaitResult::Signalled) << "unloaded";
    watch.reset();
}

// The events name each device: a null sink comes as a playback device and its
// monitor, a capture device; a new default is named; both go when it is unloaded.
TEST_F(PulseDevices, AWatchNamesTheDevicesThatComeGoAndBecomeTheDefault) {
    // Guards `events`, which callbacks append to while the test thread scans it.
    std::mutex mutex;
    std::vector<SoundDeviceEvent> events;
    std::unique_ptr<SoundDeviceWatch> watch;
    ASSERT_EQ(watchSoundDevices(
                  [&](const SoundDeviceEvent& event) {
                      std::lock_guard lock(mutex);
                      events.push_back(event);
                  },
                  watch),
              SoundOk);
    // Polls the collected events for a ListChanged event with this kind, identifier and direction;
    // `capture` is true for the source side.
    const auto told = [&](SoundDeviceChangeKind kind, const std::string& id, bool capture) {
        return eventually(
            [&] {
                std::lock_guard lock(mutex);
                return std::any_of(events.begin(), events.end(), [&](const SoundDeviceEvent& event) {
                    return event.change == SoundDeviceChange::ListChanged && event.kind == kind && event.id == id &&
                           event.capture == capture;
                });
            },
            BoundMs);
    };
    NullSink named("named");
    ASSERT_TRUE(named.isLoaded());
    EXPECT_TRUE(told(SoundDeviceChangeKind::Added, named.name(), false));
    EXPECT_TRUE(told(SoundDeviceChangeKind::Added, named.monitor(), true));
    pactl("set-default-sink " + named.name());
    EXPECT_TRUE(told(SoundDeviceChangeKind::DefaultChanged, named.name(), false));
    pactl("set-default-sink " + defaultSink_);
    EXPECT_TRUE(told(SoundDeviceChangeKind::DefaultChanged, defaultSink_, false));
    named.unload();
    EXPECT_TRUE(told(SoundDeviceChangeKind::Removed, named.name(), false));
    EXPECT_TRUE(told(SoundDeviceChangeKind::Removed, named.monitor(), true));
    // Ending the watch before taking the lock stops further callbacks, so the final scan sees a
    // list that no longer changes.
    watch.reset();
    std::lock_guard lock(mutex);
    EXPECT_TRUE(std::none_of(events.begin(), events.end(), [](const SoundDeviceEvent& event) {
        return event.kind == SoundDeviceChangeKind::Added && event.id.empty();
    })) << "an added device without a name";
}

// A watch whose server goes away is told once, and ends without a hang.
TEST_F(PulseDevices, AWatchIsToldOnceWhenTheServerGoes) {
    // A server of the test's own, so killing it leaves the shared server that the other tests use
    // running.
    testing::PrivatePulseServer server;
    ASSERT_TRUE(server.start());
    // Points this process's sound clients at the new server, so the watch connects there.
    server.useInThisProcess();
    std::atomic<int> lost{0};
    std::unique_ptr<SoundDeviceWatch> watch;
    ASSERT_EQ(watchSoundDevices(
                  [&](SoundDeviceChange change) {
                      if (change == SoundDeviceChange::WatchLost) {
                          lost.fetch_add(1);
                      }
                  },
                  watch),
              SoundOk);
    // SIGKILL gives the server no clean shutdown, so the watch sees the connection drop.
    server.signal(SIGKILL);
    EXPECT_TRUE(eventually([&] { return lost.load() > 0; }, BoundMs));
    // Waits a little longer to show that no second WatchLost arrives.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(lost.load(), 1);
    watch.reset();
}

}  // namespace
}  // namespace nativeaudio::platform
