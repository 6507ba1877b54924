/*
 * Drives the ALSA sound backend through its public calls and compares what comes out with what
 * went in, sample for sample. The fixture hands each test the current backend and a manual-reset
 * cancel event. It skips every test built on it unless the environment chooses ALSA. Playback
 * keeps one order throughout: openPlayback, then awaitRoom before each write of at most one block,
 * then drain, polling unplayedBytes down to zero, and close. Capture opens, starts, reads whole
 * blocks with a timeout and an optional wake event, stops and closes.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/Event.h"
#include "platform/SoundBackend.h"
#include "platform/SoundDevices.h"
#include "platform/SoundSystemChoice.h"
#include "platform/Thread.h"
#include "support/ChildProcess.h"
#include "support/PulseTestServer.h"
#include "support/TestSignal.h"

// The ALSA backend on what ALSA offers without sound hardware: its null
// device (plays at once, records silence), its file plugin (every sample
// played lands in a file, in order), the PCM names of the tests' ALSA
// configuration (tests/platform/alsa/asoundrc.in, reached through
// XDG_CONFIG_HOME) and the choice between it and the sound server.
// The program runs with NATIVEAUDIO_BACKEND=alsa and the private server in
// PULSE_SERVER (ctest sets both).

namespace nativeaudio::platform {
namespace {

// blockBytes is 1440, so one block holds 720 mono 16-bit samples. That is the step every loop
// below writes or reads by, and a wait or write asking for more than blockBytes is refused.
constexpr StreamLayout SpeechLayout{1440, 4};  // 45 ms blocks, as the capture engine reads
// Timeout for reads that must succeed on the null device: many times one block's 45 ms, so a busy
// machine does not fail the test.
constexpr std::uint32_t ReadWaitMs = 500;

// The file the tests read back after playing to recordedspeaker. The result is empty when
// XDG_CONFIG_HOME is unset, which SetUp already turns into a skip.
std::string fileSpeakerPath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    return config != nullptr ? std::string(config) + "/speaker.raw" : std::string();
}

// Reads native-order 16-bit samples in chunks of 512. A missing file gives an empty vector, so a
// comparison fails instead of crashing. A trailing odd byte is dropped, because fread counts only
// whole samples.
std::vector<std::int16_t> readRaw(const std::string& path) {
    std::vector<std::int16_t> samples;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return samples;
    }
    std::int16_t chunk[512];
    std::size_t got = 0;
    while ((got = std::fread(chunk, sizeof(chunk[0]), 512, file)) > 0) {
        samples.insert(samples.end(), chunk, chunk + got);
    }
    std::fclose(file);
    return samples;
}

// A signal whose every sample differs from its neighbours and none is 0, so
// that a lost, repeated or swapped block shows, and silence around it does not.
std::vector<std::int16_t> countingSignal(std::size_t count) {
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The arithmetic is unsigned and the cast keeps the low 16 bits. For example, i = 0 gives
        // 0 − 32760, which wraps and comes back as −32760, and i = 1 gives 7919 − 32760 = −24841.
        // Neighbours differ by 7919 modulo 65521, so they never match.
        const auto value = static_cast<std::int16_t>((i * 7919u) % 65521u - 32760);
        samples[i] = value != 0 ? value : 1;  // no zero: silence is told apart
    }
    return samples;
}

class AlsaBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both conditions are needed because the device names used below exist only in the tests'
        // ALSA configuration. A skip in SetUp keeps the test body from running at all.
        if (std::getenv("XDG_CONFIG_HOME") == nullptr || chosenSoundSystem() != SoundSystemChoice::Alsa) {
            GTEST_SKIP() << "needs the tests' ALSA configuration and NATIVEAUDIO_BACKEND=alsa; run through ctest";
        }
        backend_ = currentSoundBackend();
        ASSERT_NE(backend_, nullptr);
    }

    std::shared_ptr<SoundBackend> backend_;
    // Manual reset, so once a test sets it, every later open in that test sees the cancel. Each
    // test gets a new fixture and with it an unset event.
    Event cancel_{Event::ResetMode::Manual};
};

TEST_F(AlsaBackendTest, PlaybackThroughTheFilePluginWritesEverySampleOnceInOrder) {
    const std::string path = fileSpeakerPath();
    // Removed first, so only this run's samples are read back.
    std::remove(path.c_str());
    // 720 × 40 + 300 = 29100 samples: forty 1440-byte blocks and a last one of 600 bytes, which
    // must be taken whole as well.
    const std::vector<std::int16_t> signal = countingSignal(720 * 40 + 300);  // a short last block
    {
        std::unique_ptr<PlaybackStream> stream;
        OpenStep step = OpenStep::Count;
        ASSERT_EQ(backend_->openPlayback("recordedspeaker", SpeechLayout, cancel_, stream, step), SoundOk);
        for (std::size_t at = 0; at < signal.size();) {
            const std::size_t count = std::min<std::size_t>(720, signal.size() - at);
            const auto bytes = static_cast<std::uint32_t>(count * 2);
            StreamWait outcome = StreamWait::TimedOut;
            // awaitRoom is asked for exactly the bytes about to be written, and it must report
            // Ready within 2 s before write is called.
            ASSERT_EQ(stream->awaitRoom(bytes, 2000, nullptr, outcome), SoundOk);
            ASSERT_EQ(outcome, StreamWait::Ready);
            ASSERT_EQ(stream->write(std::as_bytes(std::span(signal.data() + at, count))), SoundOk);
            at += count;
        }
        ASSERT_EQ(stream->drain(), SoundOk);
        std::uint64_t unplayed = 1;
        // The loop stops once unplayedBytes reports zero, or after 200 polls of 5 ms (about a
        // second). The check below then fails if the count never reached zero.
        for (int i = 0; i < 200 && unplayed != 0; ++i) {
            ASSERT_EQ(stream->unplayedBytes(unplayed), SoundOk);
            sleepMs(5);
        }
        EXPECT_EQ(unplayed, 0u);
        EXPECT_EQ(stream->close(), SoundOk);
        std::uint64_t none = 0;
        // Once closed, the stream answers NotOpen instead of giving a count.
        EXPECT_EQ(stream->unplayedBytes(none), toResult(SoundError::NotOpen));
    }
    EXPECT_EQ(readRaw(path), signal);
}

TEST_F(AlsaBackendTest, PlaybackRefusesBlocksItCannotTakeAndLosesNothingWritten) {
    const std::string path = fileSpeakerPath();
    std::remove(path.c_str());
    const std::vector<std::int16_t> signal = countingSignal(720 * 3);
    {
        std::unique_ptr<PlaybackStream> stream;
        OpenStep step = OpenStep::Count;
        ASSERT_EQ(backend_->openPlayback("recordedspeaker", SpeechLayout, cancel_, stream, step), SoundOk);
        // 721 samples, 1442 bytes: one sample more than a block.
        const std::vector<std::int16_t> tooLong(SpeechLayout.blockBytes / 2 + 1);
        StreamWait outcome = StreamWait::TimedOut;
        // Waiting for more room than a block holds is refused rather than waited for.
        EXPECT_EQ(stream->awaitRoom(SpeechLayout.blockBytes + 2, 0, nullptr, outcome),
                  toResult(SoundError::InvalidParameter));
        EXPECT_EQ(stream->write(std::as_bytes(std::span(tooLong))), toResult(SoundError::InvalidParameter));
        EXPECT_EQ(stream->write(std::as_bytes(std::span(signal.data(), 0))), toResult(SoundError::InvalidParameter));
        // Three bytes are not a whole number of 16-bit samples, and the write is refused. All the
        // refusals come before any accepted write, so the file must hold exactly the three blocks
        // that follow.
        EXPECT_EQ(stream->write(std::as_bytes(std::span(signal)).first(3)), toResult(SoundError::InvalidParameter));
        for (std::size_t at = 0; at < signal.size(); at += 720) {
            ASSERT_EQ(stream->awaitRoom(1440, 2000, nullptr, outcome), SoundOk);
            ASSERT_EQ(stream->write(std::as_bytes(std::span(signal.data() + at, 720))), SoundOk);
        }
        // reset drops whatever is still queued, so unplayedBytes must read zero straight after it.
        EXPECT_EQ(stream->reset(), SoundOk);
        std::uint64_t unplayed = 1;
        EXPECT_EQ(stream->unplayedBytes(unplayed), SoundOk);
        EXPECT_EQ(unplayed, 0u);
        stream->close();
    }
    // The null device behind the file plays at once: all of it was played
    // before the reset, and the refused blocks left no trace.
    EXPECT_EQ(readRaw(path), signal);
}

// What a sound card would have played or recorded, without the silence a
// stream may have around and (under load, an underrun) inside it.
std::vector<std::int16_t> withoutSilence(const std::vector<std::int16_t>& samples) {
    std::vector<std::int16_t> sound;
    // Keeps every nonzero sample in order. Since countingSignal never yields 0, its output comes
    // back unchanged only if no sample was lost, repeated or reordered, whatever silence lay
    // around it.
    std::copy_if(samples.begin(), samples.end(), std::back_inserter(sound), [](std::int16_t s) { return s != 0; });
    return sound;
}

// The ALSA backend in real time, through ALSA's PulseAudio plugin to the
// private server: its speaker's monitor hears the playback sample for
// sample, a pause and a resume inside it included.
TEST_F(AlsaBackendTest, PlaysThroughTheServersPluginSampleForSampleAcrossAPause) {
    testing::TemporaryFolder folder;
    ASSERT_FALSE(folder.path().empty());
    const std::string heard = folder.path() + "/heard.raw";
    // Counts the server's recording clients first and then waits for one more. This makes sure
    // parecord is recording the monitor before the first sample plays, so the start of the signal
    // is not missed.
    const int before = testing::serverClientCount("source-outputs");
    testing::ChildProcess listener({"parecord", "--raw", "--format=s16le", "--rate=16000", "--channels=1",
                                    "--latency-msec=20", "-d", "spk.monitor", heard});
    ASSERT_TRUE(testing::waitForServerClients("source-outputs", before + 1, 5000));
    constexpr StreamLayout PlayLayout{4800, 2};  // two 150-ms blocks, as the playback engine writes
    // Twelve blocks of 2400 samples: 28800 samples, 1.8 s of sound.
    const std::vector<std::int16_t> signal = countingSignal(2400 * 12);
    {
        std::unique_ptr<PlaybackStream> stream;
        OpenStep step = OpenStep::Count;
        ASSERT_EQ(backend_->openPlayback("", PlayLayout, cancel_, stream, step), SoundOk);
        for (std::size_t at = 0; at < signal.size(); at += 2400) {
            StreamWait outcome = StreamWait::TimedOut;
            ASSERT_EQ(stream->awaitRoom(4800, 2000, nullptr, outcome), SoundOk);
            ASSERT_EQ(outcome, StreamWait::Ready);
            ASSERT_EQ(stream->write(std::as_bytes(std::span(signal.data() + at, 2400))), SoundOk);
            // After the sixth block (the one starting at sample 12000), the stream pauses. What
            // was written but not yet played must be above zero and must not shrink over 200 ms.
            if (at == 2400 * 5) {
                ASSERT_EQ(stream->pause(), SoundOk);
                std::uint64_t held = 0;
                ASSERT_EQ(stream->unplayedBytes(held), SoundOk);
                sleepMs(200);
                std::uint64_t stillHeld = 0;
                ASSERT_EQ(stream->unplayedBytes(stillHeld), SoundOk);
                EXPECT_EQ(stillHeld, held) << "nothing plays while paused";
                EXPECT_GT(held, 0u);
                ASSERT_EQ(stream->resume(), SoundOk);
            }
        }
        ASSERT_EQ(stream->drain(), SoundOk);
        std::uint64_t unplayed = 1;
        // Up to 300 polls of 10 ms, about 3 s, for the server to play the rest.
        for (int i = 0; i < 300 && unplayed != 0; ++i) {
            ASSERT_EQ(stream->unplayedBytes(unplayed), SoundOk);
            sleepMs(10);
        }
        EXPECT_EQ(unplayed, 0u);
        EXPECT_EQ(stream->failure(), SoundOk);
        stream->close();
    }
    // Gives parecord time to receive the tail of the sound before SIGINT stops it and its file is
    // read.
    sleepMs(300);
    listener.signal(SIGINT);
    listener.waitFor(5000);
    EXPECT_EQ(withoutSilence(testing::readRawSamples(heard)), signal);
}

// The microphone's sound comes in whole buffers, in order, every sample of it.
TEST_F(AlsaBackendTest, RecordsWhatTheServersMicrophoneHearsInWholeBuffersInOrder) {
    testing::TemporaryFolder folder;
    ASSERT_FALSE(folder.path().empty());
    // One second of sound at 16000 Hz, which paplay plays into the server's mic.
    const std::vector<std::int16_t> signal = countingSignal(16000);
    const std::string said = folder.path() + "/said.raw";
    ASSERT_TRUE(testing::writeRawSamples(said, signal));
    std::unique_ptr<CaptureStream> stream;
    OpenStep step = OpenStep::Count;
    ASSERT_EQ(backend_->openCapture("", SpeechLayout, cancel_, stream, step), SoundOk);
    // The stream starts before paplay, so no sound reaches the microphone before it is being
    // recorded.
    ASSERT_EQ(stream->start(), SoundOk);
    testing::ChildProcess speaker(
        {"paplay", "--raw", "--format=s16le", "--rate=16000", "--channels=1", "-d", "mic", said});
    std::vector<std::int16_t> recorded;
    std::vector<std::int16_t> buffer(SpeechLayout.blockBytes / 2);
    // The signal's second and a second more, in 45-ms buffers.
    for (int i = 0; i < 45; ++i) {
        StreamWait outcome = StreamWait::TimedOut;
        // Each read must fill the whole 720-sample buffer within a second. Forty-five reads take
        // in 32400 samples, more than the 16000 played, and the extra silence is dropped by
        // withoutSilence.
        ASSERT_EQ(stream->read(std::as_writable_bytes(std::span(buffer)), 1000, nullptr, outcome), SoundOk);
        ASSERT_EQ(outcome, StreamWait::Ready) << "buffer " << i;
        recorded.insert(recorded.end(), buffer.begin(), buffer.end());
        // After the eleventh buffer the reader stops for 200 ms, about four and a half blocks.
        // That sound must be waiting for the reads that follow.
        if (i == 10) {
            sleepMs(200);  // a reader held up finds what came meanwhile
        }
    }
    EXPECT_EQ(stream->failure(), SoundOk);
    stream->close();
    speaker.waitFor(5000);
    EXPECT_EQ(withoutSilence(recorded), signal);
}

TEST_F(AlsaBackendTest, CaptureFromTheNullDeviceReadsWholeBuffersOnlyWhileStarted) {
    std::unique_ptr<CaptureStream> stream;
    OpenStep step = OpenStep::Count;
    ASSERT_EQ(backend_->openCapture("null", SpeechLayout, cancel_, stream, step), SoundOk);
    // 0x55 marks every byte, so a read that filled less than the buffer would leave some marked
    // bytes and fail the all-zero check.
    std::vector<std::byte> buffer(SpeechLayout.blockBytes, std::byte{0x55});
    StreamWait outcome = StreamWait::Ready;
    // Before start, a read is not an error: it returns SoundOk and reports TimedOut after its 30
    // ms.
    EXPECT_EQ(stream->read(buffer, 30, nullptr, outcome), SoundOk);
    EXPECT_EQ(outcome, StreamWait::TimedOut) << "nothing comes before start";
    // A three-byte buffer holds no whole number of samples and is refused even with a zero
    // timeout.
    EXPECT_EQ(stream->read(std::span(buffer).first(3), 0, nullptr, outcome), toResult(SoundError::InvalidParameter));

    ASSERT_EQ(stream->start(), SoundOk);
    for (int i = 0; i < 5; ++i) {
        std::fill(buffer.begin(), buffer.end(), std::byte{0x55});
        ASSERT_EQ(stream->read(buffer, ReadWaitMs, nullptr, outcome), SoundOk);
        ASSERT_EQ(outcome, StreamWait::Ready);
        EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](std::byte b) { return b == std::byte{0}; }))
            << "the null device records silence, and the whole buffer is filled";
    }
    ASSERT_EQ(stream->stop(), SoundOk);
    EXPECT_EQ(stream->read(buffer, 30, nullptr, outcome), SoundOk);
    EXPECT_EQ(outcome, StreamWait::TimedOut) << "nothing comes after stop";
    // The stream can start again after stop, but not after close, where start answers NotOpen.
    ASSERT_EQ(stream->start(), SoundOk);
    EXPECT_EQ(stream->read(buffer, ReadWaitMs, nullptr, outcome), SoundOk);
    EXPECT_EQ(outcome, StreamWait::Ready) << "start records again";
    EXPECT_EQ(stream->close(), SoundOk);
    EXPECT_EQ(stream->start(), toResult(SoundError::NotOpen));
}

TEST_F(AlsaBackendTest, AWaitingReadEndsWhenWokenAndTakesNoSound) {
    std::unique_ptr<CaptureStream> stream;
    OpenStep step = OpenStep::Count;
    ASSERT_EQ(backend_->openCapture("micmonitor", SpeechLayout, cancel_, stream, step), SoundOk);
    Event wake(Event::ResetMode::Auto);
    std::vector<std::byte> buffer(SpeechLayout.blockBytes);
    // The auto-reset wake event is set before the read. The read finds it at once instead of
    // waiting out its 5000 ms, and the 2 s bound shows that only the wake ended it.
    wake.set();
    StreamWait outcome = StreamWait::Ready;
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(stream->read(buffer, 5000, &wake, outcome), SoundOk);
    EXPECT_EQ(outcome, StreamWait::Woken);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
    stream->close();
}

TEST_F(AlsaBackendTest, ADeviceTheConfigurationDoesNotNameIsNoDeviceAtItsCheck) {
    std::unique_ptr<PlaybackStream> playback;
    std::unique_ptr<CaptureStream> capture;
    // step starts at Open, so the checks below show that the call overwrote it. A device the
    // configuration does not name stops at the Caps step, for playback and capture alike, and
    // leaves both pointers null.
    OpenStep step = OpenStep::Open;
    EXPECT_EQ(backend_->openPlayback("nosuchdevice", SpeechLayout, cancel_, playback, step),
              toResult(SoundError::NoDevice));
    EXPECT_EQ(step, OpenStep::Caps);
    EXPECT_EQ(backend_->openCapture("nosuchdevice", SpeechLayout, cancel_, capture, step),
              toResult(SoundError::NoDevice));
    EXPECT_EQ(step, OpenStep::Caps);
    EXPECT_EQ(playback, nullptr);
    EXPECT_EQ(capture, nullptr);
}

TEST_F(AlsaBackendTest, AnOpenAfterItsCancelOpensNothing) {
    // Set before the call, so the open returns Cancelled without opening anything.
    cancel_.set();
    std::unique_ptr<PlaybackStream> playback;
    OpenStep step = OpenStep::Open;
    EXPECT_EQ(backend_->openPlayback("", SpeechLayout, cancel_, playback, step), toResult(SoundError::Cancelled));
    EXPECT_EQ(playback, nullptr);
}

// A device whose plugin never hears from its server (the server accepts the
// connection and says nothing): the open ends within its bound, or at once
// when it is cancelled, and nothing is left open.
struct BlockedOpenCase {
    const char* name;
    int cancelAfterMs;  // < 0: not cancelled
    // The result openPlayback must return.
    SoundResult result;
    // Upper bound, in ms, on how long the open may take.
    int atMostMs;
};

class BlockedOpenTest : public AlsaBackendTest, public ::testing::WithParamInterface<BlockedOpenCase> {
protected:
    void TearDown() override {
        // Puts back PULSE_SERVER as read at the test's start. server_ stays empty if the test
        // ended before reading it, and then nothing is set.
        if (!server_.empty()) {
            ::setenv("PULSE_SERVER", server_.c_str(), 1);
        }
    }
    std::string server_;
};

TEST_P(BlockedOpenTest, EndsWithinItsBound) {
    const BlockedOpenCase& c = GetParam();
    const char* server = std::getenv("PULSE_SERVER");
    ASSERT_NE(server, nullptr);
    server_ = server;
    // A server socket that accepts the connection and never answers. It is used by this process in
    // place of the private server, so the open below blocks until it is cancelled or times out.
    testing::SilentServerSocket silent;
    ASSERT_TRUE(silent.isListening());
    silent.useInThisProcess();
    // Sets the cancel event after afterMs on its own thread while the test thread is stuck in
    // openPlayback. canceller lives on this stack, and the join below keeps it in scope for the
    // thread's run.
    struct Canceller {
        Event* cancel;
        int afterMs;
        static void run(Canceller* self) {
            sleepMs(static_cast<std::uint32_t>(self->afterMs));
            self->cancel->set();
        }
    } canceller{&cancel_, c.cancelAfterMs};
    Thread thread;
    // Without a cancel time no thread starts, and the open must end by its own bound.
    if (c.cancelAfterMs >= 0) {
        ASSERT_TRUE(thread.start(&Canceller::run, &canceller));
    }
    std::unique_ptr<PlaybackStream> stream;
    OpenStep step = OpenStep::Count;
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(backend_->openPlayback("", SpeechLayout, cancel_, stream, step), c.result) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(c.atMostMs)) << c.name;
    EXPECT_EQ(stream, nullptr);
    thread.join();
}

// Cancelled 200 ms in, the open must end within 1000 ms. Left alone, it must time out within 6500
// ms.
INSTANTIATE_TEST_SUITE_P(Opens, BlockedOpenTest,
                         ::testing::Values(BlockedOpenCase{"cancelled", 200, toResult(SoundError::Cancelled), 1000},
                                           BlockedOpenCase{"left alone", -1, toResult(SoundError::TimedOut), 6500}),
                         [](const auto& testInfo) {
                             // Names the cases by whether they cancel, since test names must be
                             // identifiers and the case names hold a space.
                             return std::string(testInfo.param.cancelAfterMs < 0 ? "Bounded" : "Cancelled");
                         });

// Returns the ids in list order and passes listSoundDevices' result out through result, so a
// caller can check it even when the list is empty.
std::vector<std::string> listedIds(WaveDirection direction, SoundResult& result) {
    std::vector<SoundDeviceInfo> devices;
    result = listSoundDevices(direction, devices);
    std::vector<std::string> ids;
    for (const SoundDeviceInfo& device : devices) {
        ids.push_back(device.id);
    }
    return ids;
}

TEST_F(AlsaBackendTest, ListsTheConfigurationsDevicesWithTheDefaultFirst) {
    for (const WaveDirection direction : {WaveDirection::Input, WaveDirection::Output}) {
        std::vector<SoundDeviceInfo> devices;
        ASSERT_EQ(listSoundDevices(direction, devices), SoundOk);
        ASSERT_FALSE(devices.empty());
        // The configuration's default PCM must lead the list, be marked default and carry a name.
        EXPECT_EQ(devices[0].id, "default");
        EXPECT_TRUE(devices[0].isDefault);
        EXPECT_FALSE(devices[0].name.empty());
        const auto named = [&](const std::string& id) {
            return std::find_if(devices.begin(), devices.end(),
                                [&](const SoundDeviceInfo& device) { return device.id == id; });
        };
        // micmonitor must be listed in both directions with the description from the tests'
        // configuration, and must not be marked default. recordedspeaker must be listed too.
        ASSERT_NE(named("micmonitor"), devices.end());
        EXPECT_EQ(named("micmonitor")->name, "Test monitor of the microphone sink");
        EXPECT_FALSE(named("micmonitor")->isDefault);
        EXPECT_NE(named("recordedspeaker"), devices.end());
        for (const SoundDeviceInfo& device : devices) {
            EXPECT_FALSE(device.id.starts_with("hw:")) << "a card without the plug layer: " << device.id;
            EXPECT_FALSE(device.name.empty()) << device.id;
        }
    }
}

// Whether the kernel has a sound card (this machine's tests run without).
bool machineHasSoundCard() {
    // Looks for a control device for cards 0 to 31; any one of them existing counts as a card.
    for (int card = 0; card < 32; ++card) {
        if (::access(("/dev/snd/controlC" + std::to_string(card)).c_str(), F_OK) == 0) {
            return true;
        }
    }
    return false;
}

// The automatic choice takes the server when one answers, and ALSA when none
// does and a sound card is there; a forced choice keeps to its system.
struct ChoiceCase {
    const char* choice;
    // false points PULSE_SERVER where no server listens.
    bool serverUp;
    // The result listSoundDevices must give, unless alsaWithCard applies on a machine without a
    // card.
    SoundResult listed;
    const char* listedId;  // an identifier only that system lists
    bool alsaWithCard;     // without a server: ALSA's list where a card is, else the missing server
};

class SoundSystemChoiceTest : public AlsaBackendTest, public ::testing::WithParamInterface<ChoiceCase> {
protected:
    void TearDown() override {
        // Returns to the ALSA choice that SetUp requires, so later tests in this program are not
        // skipped.
        chooseSoundSystem("alsa");
        if (!server_.empty()) {
            ::setenv("PULSE_SERVER", server_.c_str(), 1);
        }
    }
    std::string server_;
};

TEST_P(SoundSystemChoiceTest, ListsTheChosenSystemsDevices) {
    const ChoiceCase& c = GetParam();
    const char* server = std::getenv("PULSE_SERVER");
    ASSERT_NE(server, nullptr);
    server_ = server;
    // The replacement names a socket under a directory that does not exist, so no connection can
    // succeed.
    if (!c.serverUp) {
        ::setenv("PULSE_SERVER", "unix:/nonexistent/nativeaudio-no-server/native", 1);
    }
    // "ALSA" in the cases must be accepted, so the name is matched without regard to case.
    ASSERT_TRUE(chooseSoundSystem(c.choice));
    SoundResult result = SoundOk;
    const std::vector<std::string> ids = listedIds(WaveDirection::Output, result);
    // The automatic choice with no server and no card has nothing to fall back on. It must report
    // the unreachable server instead of listing ALSA devices.
    if (c.alsaWithCard && !machineHasSoundCard()) {
        EXPECT_EQ(result, toResult(SoundError::ServerUnreachable)) << soundErrorText(result);
        return;
    }
    ASSERT_EQ(result, c.listed) << soundErrorText(result);
    if (c.listedId != nullptr) {
        EXPECT_NE(std::find(ids.begin(), ids.end(), c.listedId), ids.end()) << c.listedId;
    }
}

// Forced ALSA lists ALSA's devices even with a server up. Forced pulse without a server fails
// instead of falling back to ALSA.
INSTANTIATE_TEST_SUITE_P(Choices, SoundSystemChoiceTest,
                         ::testing::Values(ChoiceCase{"auto", true, SoundOk, "spk", false},
                                           ChoiceCase{"auto", false, SoundOk, "recordedspeaker", true},
                                           ChoiceCase{"ALSA", true, SoundOk, "recordedspeaker", false},
                                           ChoiceCase{"pulse", true, SoundOk, "spk", false},
                                           ChoiceCase{"pulse", false, toResult(SoundError::ServerUnreachable), nullptr,
                                                      false}));

// A plain TEST rather than the fixture, so it runs whatever system is chosen. The empty name is
// refused like an unknown one.
TEST(SoundSystemChoiceNames, UnknownNamesChangeNothing) {
    const SoundSystemChoice before = chosenSoundSystem();
    EXPECT_FALSE(chooseSoundSystem(""));
    EXPECT_FALSE(chooseSoundSystem("oss"));
    EXPECT_EQ(chosenSoundSystem(), before);
}

}  // namespace
}  // namespace nativeaudio::platform
