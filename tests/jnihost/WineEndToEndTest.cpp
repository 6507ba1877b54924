#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../codec/SpeechSamples.h"
#include "HostTestSupport.h"
#include "NativeAudioHost.h"
#include "RecordedSpeech.h"
#include "WineFarEnd.h"
#include "codec/CodecConstants.h"
#include "codec/SpeechCodec.h"
#include "platform/SoundError.h"

// The Windows library through its exported functions under Wine, whose WinMM drives the
// private sound server: speech played into the server's microphone sink comes back as
// frames in memory or in a file, and what is played is found on its speaker sink sample
// for sample. The server's own tools play into and record its sinks on the Linux side.

namespace nativeaudio::jnihost {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::decodeWithFreshCodec;
using testing::encodeWithFreshCodec;
using testing::MatchingCorrelation;
using testing::WineFarEnd;

// FunGetError's longest text, without its zero byte.
constexpr std::size_t MaxErrorTextBytes = ErrorTextBytes - 1;

std::string inCodePage1251(std::wstring_view wide) {
    char ansi[1024] = {};
    const int length =
        ::WideCharToMultiByte(1251, 0, wide.data(), static_cast<int>(wide.size()), ansi, sizeof ansi, nullptr, nullptr);
    return std::string(ansi, static_cast<std::size_t>(std::max(length, 0)));
}

constexpr std::uint32_t BoundMs = 10000;
constexpr auto StopBound = 1s;
constexpr auto SpeakerLatency = 300ms;
constexpr std::size_t BlockSamples = 720;
// Silence Wine's sound driver may insert into a stream on a loaded machine, as a share
// of the stream: measured up to a quarter of a short stream at load 11 on two cores,
// above half at load 14. More means playback fell far behind real time.
constexpr double InsertedSilenceShare = 1.0;
// Cyrillic and a character beyond the Basic Multilingual Plane: only a name passed on
// unchanged from Java's UTF-16 to the wide file functions finds this file.
constexpr const char16_t* CyrillicName = u"запись речи \U0001D11E.enc";

bool eventually(const std::function<bool()>& condition, std::uint32_t timeoutMs = BoundMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (Clock::now() >= end) {
            return condition();
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Whether `heard` holds every sample of `played` from its first sound on, in order and
// unchanged, with nothing between them but silence (exact zeros). Under load Wine's
// sound driver can fall behind, and the server then plays silence in the middle of a
// stream; a lost, changed or stale sample is never silence's doing and fails the check.
// The silence inserted within the stream is counted in `insertedSamples`.
bool heardWithOnlySilenceInserted(const std::vector<std::int16_t>& heard, const std::vector<std::int16_t>& played,
                                  std::size_t& insertedSamples) {
    constexpr std::size_t Onset = 32;
    const auto sound = std::find_if(played.begin(), played.end(), [](std::int16_t x) { return x != 0; });
    if (static_cast<std::size_t>(played.end() - sound) < Onset) {
        return false;
    }
    auto at = std::search(heard.begin(), heard.end(), sound, sound + Onset);
    auto next = sound;
    insertedSamples = 0;
    for (; at != heard.end() && next != played.end(); ++at) {
        if (*at == *next) {
            ++next;
        } else if (*at == 0) {
            ++insertedSamples;
        } else {
            return false;
        }
    }
    return next == played.end();
}

void writeRawSamples(const std::filesystem::path& file, const std::vector<std::int16_t>& samples) {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
}

std::vector<std::uint8_t> readBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::int16_t> readRawSamples(const std::filesystem::path& file) {
    const auto bytes = readBytes(file);
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
    return samples;
}

// A folder of its own under /tmp, which the Linux side sees as well; removed afterwards.
class TemporaryFolder {
public:
    TemporaryFolder() {
        path_ = std::filesystem::path(L"Z:\\tmp") / ("nativeaudio-wine-" + std::to_string(::GetCurrentProcessId()) +
                                                     "-" + std::to_string(::GetTickCount64()));
        std::filesystem::create_directories(path_);
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

class WineEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        speech = nativeaudio::testing::loadSpeech("Front_Center");
        speech.resize(speech.size() / BlockSamples * BlockSamples);
        ASSERT_TRUE(host.newJavaClass16k()) << host.error().value_or("");
    }
    void TearDown() override {
        host.stop();
        EXPECT_TRUE(host.deleteJavaClass16k());
        EXPECT_EQ(host.takeFaults(), std::vector<std::string>{});
    }

    // Starts playing `samples` into the microphone sink; played() tells when it is done.
    void playIntoMicrophone(const std::vector<std::int16_t>& samples) {
        std::filesystem::remove(folder.path() / "played");
        writeRawSamples(folder.path() / "microphone.raw", samples);
        ASSERT_TRUE(farEnd.start("play", folder.path() / "microphone.raw"));
    }
    bool played(std::uint32_t timeoutMs) { return farEnd.waitFor("played", timeoutMs); }

    void startSpeakerRecording() {
        for (const char* marker : {"recording", "stop", "recorded"}) {
            std::filesystem::remove(folder.path() / marker);
        }
        ASSERT_TRUE(farEnd.start("record", folder.path() / "speaker.raw"));
        ASSERT_TRUE(farEnd.waitFor("recording", BoundMs));
    }
    std::vector<std::int16_t> stopSpeakerRecording() {
        std::this_thread::sleep_for(SpeakerLatency);
        farEnd.mark("stop");
        EXPECT_TRUE(farEnd.waitFor("recorded", BoundMs));
        return readRawSamples(folder.path() / "speaker.raw");
    }

    bool waitForCapture() {
        return eventually([&] { return host.recordTime().value_or(0.0) > 0.0; });
    }

    // Blocks taken with GetBuffer until the microphone has played and its sound came through.
    std::vector<std::uint8_t> takeBlocksWhilePlaying() {
        std::vector<std::uint8_t> frames;
        std::optional<Clock::time_point> until;
        const auto limit = Clock::now() + std::chrono::milliseconds(BoundMs);
        while ((!until || Clock::now() < *until) && Clock::now() < limit) {
            while (auto block = host.takeBlock()) {
                frames.insert(frames.end(), block->begin(), block->end());
            }
            if (!until && played(0)) {
                until = Clock::now() + 500ms;
            }
            std::this_thread::sleep_for(5ms);
        }
        return frames;
    }

    // Offers the stream piece by piece as Java does (a refused piece again), then an
    // empty last piece.
    bool feedStream(const std::vector<std::uint8_t>& frames, std::size_t pieceBytes = MaxPieceBytes) {
        for (std::size_t at = 0; at < frames.size(); at += pieceBytes) {
            const std::span<const std::uint8_t> piece(frames.data() + at, std::min(pieceBytes, frames.size() - at));
            if (!eventually([&] { return host.setBuffer(piece, false); })) {
                return false;
            }
        }
        return eventually([&] { return host.setBuffer(std::span<const std::uint8_t>(), true); });
    }

    // Offers the stream in pieces whose frame counts follow `pattern` over and over.
    bool feedInPattern(const std::vector<std::uint8_t>& frames, const std::vector<std::size_t>& pattern) {
        std::size_t next = 0;
        for (std::size_t at = 0; at < frames.size(); next = (next + 1) % pattern.size()) {
            const std::size_t length = std::min(pattern[next] * codec::FrameBytes, frames.size() - at);
            const std::span<const std::uint8_t> piece(frames.data() + at, length);
            if (!eventually([&] { return host.setBuffer(piece, false); })) {
                return false;
            }
            at += length;
        }
        return eventually([&] { return host.setBuffer(std::span<const std::uint8_t>(), true); });
    }

    bool playsToItsEnd() {
        return eventually([&] { return host.playStopped().has_value(); });
    }

    std::vector<std::int16_t> speech;
    TemporaryFolder folder;
    WineFarEnd farEnd{folder.path()};
    NativeAudioHost host{testing::libraryUnderTest()};
};

TEST_F(WineEndToEndTest, RecordsTheMicrophoneToMemoryAsFramesOfExactlyWhatItHeard) {
    ASSERT_TRUE(host.recordBuffer());
    ASSERT_TRUE(waitForCapture());
    playIntoMicrophone(speech);
    const auto frames = takeBlocksWhilePlaying();
    ASSERT_TRUE(host.stop());
    ASSERT_GT(frames.size(), speech.size() / codec::FrameSamples * codec::FrameBytes);

    testing::expectEncodingOfSpeechInSilence(frames, speech);
    if (::testing::Test::HasFatalFailure()) {
        return;
    }
    EXPECT_TRUE(host.recordStopped().has_value());
    EXPECT_EQ(host.error(), std::nullopt);
}

TEST_F(WineEndToEndTest, RecordsToAFileNamedInCyrillicAndPlaysItBackSampleForSample) {
    const std::filesystem::path file = folder.path() / std::filesystem::path(std::u16string(CyrillicName));
    const std::u16string name = file.u16string();
    ASSERT_TRUE(host.recordFile(name));
    ASSERT_TRUE(waitForCapture());
    playIntoMicrophone(speech);
    ASSERT_TRUE(played(BoundMs));
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(host.stop());
    ASSERT_TRUE(std::filesystem::exists(file)) << "the file has the Java string's name";
    const auto frames = readBytes(file);
    EXPECT_EQ(frames.size() % BlockBytes, 0u);
    EXPECT_GT(testing::align(decodeWithFreshCodec(frames), speech).correlation, MatchingCorrelation);

    startSpeakerRecording();
    ASSERT_TRUE(host.playFile(name));
    ASSERT_TRUE(playsToItsEnd());
    std::size_t inserted = 0;
    const auto decoded = decodeWithFreshCodec(frames);
    EXPECT_TRUE(heardWithOnlySilenceInserted(stopSpeakerRecording(), decoded, inserted))
        << "the speaker did not hear the decoded file complete and unchanged";
    EXPECT_LT(inserted, InsertedSilenceShare * static_cast<double>(decoded.size()));
    EXPECT_EQ(host.error(), std::nullopt);
}

// Pieces of ten frames, as Java sends them, and of three (one recorded block each):
// either way the stream plays in real time and its end is reported.
TEST_F(WineEndToEndTest, PlaysAFedStreamSampleForSampleInRealTime) {
    const auto frames = encodeWithFreshCodec(speech);
    const double seconds = static_cast<double>(speech.size()) / 16000.0;
    for (const std::size_t pieceBytes : {MaxPieceBytes, BlockBytes}) {
        SCOPED_TRACE(pieceBytes);
        startSpeakerRecording();
        ASSERT_TRUE(host.playBuffer());
        const auto start = Clock::now();
        ASSERT_TRUE(feedStream(frames, pieceBytes));
        ASSERT_TRUE(playsToItsEnd());
        const std::chrono::duration<double> took = Clock::now() - start;
        std::size_t inserted = 0;
        const auto decoded = decodeWithFreshCodec(frames);
        EXPECT_TRUE(heardWithOnlySilenceInserted(stopSpeakerRecording(), decoded, inserted));
        EXPECT_LT(inserted, InsertedSilenceShare * static_cast<double>(decoded.size()));
        EXPECT_LT(took.count(), seconds + 1.5) << "played " << seconds << " s of speech";
        EXPECT_EQ(host.error(), std::nullopt);
    }
}

// Streams that end in short pieces: the last sample is heard and the final time is
// the stream's length.
TEST_F(WineEndToEndTest, AStreamEndingInShortPiecesIsHeardToItsLastSampleAndTimed) {
    struct Case {
        const char* name;
        std::vector<std::size_t> pattern;
    };
    auto frames = encodeWithFreshCodec(speech);
    frames.resize(frames.size() - codec::FrameBytes);  // ends inside a piece and a block
    const auto decoded = decodeWithFreshCodec(frames);
    for (const Case& test :
         {Case{"one frame", {1}}, Case{"one, one, then ten frames", {1, 1, 10}}, Case{"three frames", {3}}}) {
        SCOPED_TRACE(test.name);
        startSpeakerRecording();
        ASSERT_TRUE(host.playBuffer());
        ASSERT_TRUE(feedInPattern(frames, test.pattern));
        std::optional<double> seconds;
        ASSERT_TRUE(eventually([&] { return (seconds = host.playStopped()).has_value(); }));
        std::size_t inserted = 0;
        EXPECT_TRUE(heardWithOnlySilenceInserted(stopSpeakerRecording(), decoded, inserted))
            << "the speaker did not hear the stream to its last sample";
        EXPECT_NEAR(*seconds, static_cast<double>(frames.size() / codec::FrameBytes) * 0.015, 0.010);
        EXPECT_EQ(host.error(), std::nullopt);
    }
}

TEST_F(WineEndToEndTest, PauseHoldsTheRecordingTimeResumeGoesOnStopReturnsPromptly) {
    ASSERT_TRUE(host.recordBuffer());
    ASSERT_TRUE(waitForCapture());
    ASSERT_TRUE(host.pause()) << "paused";
    std::this_thread::sleep_for(200ms);  // a block under way when paused comes in
    host.recordTime();
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(host.recordTime(), std::nullopt) << "no time passes while paused";
    EXPECT_FALSE(host.pause()) << "resumed";
    EXPECT_TRUE(eventually([&] { return host.recordTime().has_value(); }));
    ASSERT_TRUE(host.pause());
    const auto start = Clock::now();
    EXPECT_TRUE(host.stop());
    EXPECT_LT(Clock::now() - start, StopBound) << "stop while paused";
    EXPECT_TRUE(host.recordStopped().has_value());
    EXPECT_FALSE(host.pause()) << "nothing runs";
}

TEST_F(WineEndToEndTest, PausedPlaybackHoldsItsTimeAndStopEndsItPromptly) {
    const auto frames = encodeWithFreshCodec(speech);
    ASSERT_TRUE(host.playBuffer());
    for (std::size_t at = 0; at + MaxPieceBytes <= frames.size() && at < 6 * MaxPieceBytes; at += MaxPieceBytes) {
        const std::span<const std::uint8_t> piece(frames.data() + at, MaxPieceBytes);
        ASSERT_TRUE(eventually([&] { return host.setBuffer(piece, false); }));
    }
    ASSERT_TRUE(eventually([&] { return host.playTime().value_or(0.0) > 0.0; }));
    ASSERT_TRUE(host.pause());
    std::this_thread::sleep_for(300ms);  // what was under way settles
    host.playTime();
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(host.playTime(), std::nullopt) << "no time passes while paused";
    EXPECT_FALSE(host.pause()) << "resumed";
    EXPECT_TRUE(eventually([&] { return host.playTime().has_value(); }));
    const auto start = Clock::now();
    EXPECT_TRUE(host.stop());
    EXPECT_LT(Clock::now() - start, StopBound);
    EXPECT_TRUE(playsToItsEnd());
}

TEST_F(WineEndToEndTest, ResetBufferRestartsTheRecordingTimeAndThePlaybackStream) {
    ASSERT_TRUE(host.recordBuffer());
    ASSERT_TRUE(eventually([&] { return host.recordTime().value_or(0.0) >= 1.0; }));
    ASSERT_TRUE(host.resetBuffer());
    EXPECT_EQ(host.recordTime(), std::optional(0.0));
    std::optional<double> seconds;
    ASSERT_TRUE(eventually([&] { return (seconds = host.recordTime()).has_value(); }));
    EXPECT_LT(*seconds, 0.5) << "counted from the reset";
    ASSERT_TRUE(host.stop());
    EXPECT_FALSE(host.resetBuffer()) << "nothing runs";

    const auto first = encodeWithFreshCodec(std::vector<std::int16_t>(speech.rbegin(), speech.rend()));
    const auto second = encodeWithFreshCodec(speech);
    startSpeakerRecording();
    ASSERT_TRUE(host.playBuffer());
    for (std::size_t at = 0; at < 4 * MaxPieceBytes; at += MaxPieceBytes) {
        const std::span<const std::uint8_t> piece(first.data() + at, MaxPieceBytes);
        ASSERT_TRUE(eventually([&] { return host.setBuffer(piece, false); }));
    }
    ASSERT_TRUE(host.resetBuffer());
    ASSERT_TRUE(feedStream(second));
    ASSERT_TRUE(playsToItsEnd());
    std::size_t inserted = 0;
    const auto decoded = decodeWithFreshCodec(second);
    EXPECT_TRUE(heardWithOnlySilenceInserted(stopSpeakerRecording(), decoded, inserted))
        << "the restarted stream begins with a fresh decoder";
    EXPECT_LT(inserted, InsertedSilenceShare * static_cast<double>(decoded.size()));
}

// A server of its own, killed while in use (run with that server's PULSE_SERVER).
TEST_F(WineEndToEndTest, VanishingServerEndsRecordingWithAnErrorAndTheNextStartIsAccepted) {
    ASSERT_TRUE(host.recordBuffer());
    ASSERT_TRUE(waitForCapture());
    ASSERT_TRUE(farEnd.start("kill-server"));
    ASSERT_TRUE(farEnd.waitFor("killed", BoundMs));
    std::optional<double> stopped;
    ASSERT_TRUE(eventually([&] { return (stopped = host.recordStopped()).has_value(); }));
    // Wine's WinMM gives nothing back and reports nothing: the layer finds the stall.
    // The engine's own teardown of the stalled device adds no text of its own.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(host.error(), platform::soundErrorText(platform::toResult(platform::SoundError::TimedOut)));
    EXPECT_EQ(host.error(), std::nullopt) << "reported once";
    EXPECT_TRUE(host.recordBuffer()) << "the next start is accepted";
    const auto start = Clock::now();
    EXPECT_TRUE(host.stop());
    EXPECT_LT(Clock::now() - start, StopBound + 500ms);
}

// The system's words for `code` in code page 1251, without the line end.
std::string russianWords(DWORD code) {
    wchar_t words[512] = {};
    const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                          words, 512, nullptr);
    std::wstring_view wide(words, length);
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ')) {
        wide.remove_suffix(1);
    }
    return inCodePage1251(wide);
}

// Run with a Russian locale (LANG=ru_RU.UTF-8), whose ANSI code page is 1251:
// NativeAudio's error texts are the system's words in that code page's bytes.
TEST(WineCodePage, ErrorTextsAreTheSystemsAnsiBytes) {
    ASSERT_EQ(::GetACP(), 1251u) << "run with LANG=ru_RU.UTF-8";
    const std::string expected = russianWords(ERROR_PATH_NOT_FOUND);
    ASSERT_TRUE(std::any_of(expected.begin(), expected.end(), [](char c) { return (c & 0x80) != 0; }))
        << "the system's words are in Russian";

    NativeAudioHost host(testing::libraryUnderTest());
    ASSERT_TRUE(host.newJavaClass16k());
    ASSERT_TRUE(host.recordFile(u"C:\\no-such-folder\\speech.enc"));
    std::optional<std::string> text;
    ASSERT_TRUE(eventually([&] { return (text = host.error()).has_value(); }));
    EXPECT_EQ(*text, expected);
    EXPECT_TRUE(host.stop());
    EXPECT_TRUE(host.deleteJavaClass16k());
}

// A text longer than FunGetError's 256 bytes is cut after its conversion: in code
// page 1251 a Cyrillic letter takes one byte (two in UTF-8), so 256 of them fit.
TEST(WineCodePage, LongTextsKeep256BytesOfTheCodePage) {
    ASSERT_EQ(::GetACP(), 1251u) << "run with LANG=ru_RU.UTF-8";
    const std::u16string name = u"C:\\" + std::u16string(240, u'ж') + u".enc";
    const std::wstring wideName(name.begin(), name.end());
    const std::string whole = russianWords(ERROR_FILE_NOT_FOUND) + ": " + inCodePage1251(wideName);
    ASSERT_GT(whole.size(), MaxErrorTextBytes);

    NativeAudioHost host(testing::libraryUnderTest());
    ASSERT_TRUE(host.newJavaClass16k());
    ASSERT_TRUE(host.playFile(name));
    std::optional<std::string> text;
    ASSERT_TRUE(eventually([&] { return (text = host.error()).has_value(); }));
    EXPECT_EQ(*text, whole.substr(0, MaxErrorTextBytes));
    EXPECT_TRUE(host.stop());
    EXPECT_TRUE(host.deleteJavaClass16k());
}

// Run with Wine's sound drivers switched off: WinMM then lists no mixer.
TEST(WineNoSoundSystem, NewJavaClass16kThrowsTheNoMixerText) {
    NativeAudioHost host(testing::libraryUnderTest());
    EXPECT_FALSE(host.newJavaClass16k());
    ASSERT_TRUE(host.lastException().has_value());
    EXPECT_EQ(host.lastException()->className, "java/lang/IllegalStateException");
    EXPECT_EQ(host.lastException()->message, u"Отсутствуют микшеры!");
    EXPECT_FALSE(host.recordBuffer()) << "no controller came into being";
    EXPECT_TRUE(host.deleteJavaClass16k());
    EXPECT_EQ(host.takeFaults(), std::vector<std::string>{});
}

}  // namespace
}  // namespace nativeaudio::jnihost
