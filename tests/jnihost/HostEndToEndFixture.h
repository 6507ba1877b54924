#pragma once
// The fixture of the host's end-to-end tests: the library through its exported functions
// on the private sound server in real time, with speech played into the server's
// microphone sink and its speaker sink recorded.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "../codec/SpeechSamples.h"
#include "HostTestSupport.h"
#include "NativeAudioHost.h"
#include "RecordedSpeech.h"
#include "codec/CodecConstants.h"
#include "support/ChildProcess.h"
#include "support/CoreTestSupport.h"
#include "support/PulseTestServer.h"
#include "support/TestSignal.h"

namespace nativeaudio::jnihost {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using nativeaudio::testing::eventually;
using platform::testing::ChildProcess;
using testing::decodeWithFreshCodec;
using testing::encodeWithFreshCodec;
using testing::MatchingCorrelation;

constexpr std::uint32_t BoundMs = 10000;
constexpr auto SpeakerLatency = 300ms;
constexpr auto StopBound = 1s;
constexpr std::size_t BlockSamples = 720;
constexpr const char* Recordings = "source-outputs";
// Cyrillic and a character beyond the Basic Multilingual Plane: only a name passed on
// unchanged from Java's UTF-16 finds this file.
constexpr const char16_t* CyrillicName = u"запись речи \U0001D11E.enc";

class HostEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!platform::testing::sharedServerConfigured()) {
            GTEST_SKIP() << "needs the private sound server; run through ctest";
        }
        speech = nativeaudio::testing::loadSpeech("Front_Center");
        speech.resize(speech.size() / BlockSamples * BlockSamples);
        ASSERT_TRUE(host.newJavaClass16k());
    }
    void TearDown() override {
        host.stop();
        EXPECT_TRUE(host.deleteJavaClass16k());
        EXPECT_EQ(host.takeFaults(), std::vector<std::string>{});
    }

    std::filesystem::path path(const std::u16string& name) const {
        return std::filesystem::path(folder.path()) / std::filesystem::path(name);
    }
    std::string path(const std::string& name) const { return folder.path() + "/" + name; }

    std::unique_ptr<ChildProcess> playIntoMicrophone(const std::vector<std::int16_t>& samples) {
        const std::string file = path(std::string("microphone.raw"));
        EXPECT_TRUE(platform::testing::writeRawSamples(file, samples));
        return std::make_unique<ChildProcess>(std::vector<std::string>{
            "paplay", "--raw", "--format=s16le", "--rate=16000", "--channels=1", "-d", "mic", file});
    }

    void startSpeakerRecording() {
        const int before = platform::testing::serverClientCount(Recordings);
        speakerRecorder = std::make_unique<ChildProcess>(
            std::vector<std::string>{"parecord", "--raw", "--format=s16le", "--rate=16000", "--channels=1",
                                     "--latency-msec=20", "-d", "spk.monitor", path(std::string("speaker.raw"))});
        ASSERT_TRUE(platform::testing::waitForServerClients(Recordings, before + 1, BoundMs));
    }
    // Stops the speaker's recording once whatever was played has come through: the
    // monitor delivers silence between sounds, so the file grows steadily, and the sound
    // is in it once the speaker's latency more has been written.
    std::vector<std::int16_t> stopSpeakerRecording() {
        const std::string file = path(std::string("speaker.raw"));
        const auto latencyBytes =
            static_cast<std::uintmax_t>(std::chrono::duration_cast<std::chrono::milliseconds>(SpeakerLatency).count()) *
            16 * sizeof(std::int16_t);
        const std::uintmax_t target = fileSize(file) + latencyBytes;
        EXPECT_TRUE(eventually([&] { return fileSize(file) >= target; }, BoundMs))
            << "the speaker's recording stopped growing at " << fileSize(file) << " bytes";
        speakerRecorder->signal(SIGINT);
        EXPECT_TRUE(speakerRecorder->waitFor(BoundMs).has_value());
        return platform::testing::readRawSamples(path(std::string("speaker.raw")));
    }

    static std::uintmax_t fileSize(const std::string& file) {
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(file, error);
        return error ? 0 : size;
    }

    // Waits until the recording time has gone `seconds` past the first time reported
    // from now on: sound the microphone got before the call has then been recorded.
    bool waitForRecordedFurther(double seconds) {
        std::optional<double> from;
        return eventually(
            [&] {
                const std::optional<double> time = host.recordTime();
                if (time && !from) {
                    from = *time;
                }
                return time && *time >= *from + seconds;
            },
            BoundMs);
    }

    // Waits until the device delivered its first block (the time moved past zero).
    bool waitForCapture() {
        return eventually([&] { return host.recordTime().value_or(0.0) > 0.0; }, BoundMs);
    }

    // Blocks taken with GetBuffer until `player` has ended and its sound has come
    // through: half a second more recorded after its end covers the latency.
    std::vector<std::uint8_t> takeBlocksWhilePlaying(ChildProcess& player) {
        constexpr std::size_t FramesAfterEnd = 34;  // 510 ms of 15-ms frames
        std::vector<std::uint8_t> frames;
        std::optional<std::size_t> until;
        EXPECT_TRUE(eventually(
            [&] {
                while (auto block = host.takeBlock()) {
                    frames.insert(frames.end(), block->begin(), block->end());
                }
                if (!until && player.waitFor(0).has_value()) {
                    until = frames.size() + FramesAfterEnd * codec::FrameBytes;
                }
                return until && frames.size() >= *until;
            },
            BoundMs))
            << "the recording did not go on after the player ended";
        return frames;
    }

    // Offers the stream piece by piece as Java does (a refused piece again), then an
    // empty last piece.
    bool feedStream(const std::vector<std::uint8_t>& frames, std::size_t pieceBytes = MaxPieceBytes) {
        for (std::size_t at = 0; at < frames.size(); at += pieceBytes) {
            const std::size_t length = std::min(pieceBytes, frames.size() - at);
            const std::span<const std::uint8_t> piece(frames.data() + at, length);
            if (!eventually([&] { return host.setBuffer(piece, false); }, BoundMs)) {
                ADD_FAILURE() << "the piece at byte " << at << " of " << frames.size() << " was refused for " << BoundMs
                              << " ms; play time " << host.playTime().value_or(-1.0);
                return false;
            }
        }
        return eventually([&] { return host.setBuffer(std::span<const std::uint8_t>(), true); }, BoundMs);
    }

    bool playsToItsEnd() {
        return eventually([&] { return host.playStopped().has_value(); }, BoundMs);
    }

    std::vector<std::int16_t> speech;
    platform::testing::TemporaryFolder folder;
    NativeAudioHost host{testing::libraryUnderTest()};
    std::unique_ptr<ChildProcess> speakerRecorder;
};

// A server of its own, killed while in use.
class VanishingServerTest : public HostEndToEndTest {
protected:
    void SetUp() override {
        HostEndToEndTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        ASSERT_TRUE(server.start());
        server.useInThisProcess();
    }
    platform::testing::PrivatePulseServer server;
};

}  // namespace nativeaudio::jnihost
