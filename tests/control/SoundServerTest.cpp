/*
 * Runs the whole controller against a private sound server in real time, using the PulseAudio
 * tools paplay and parecord as child processes to feed its microphone sink and to record its
 * speaker sink's monitor. Recorded frames are decoded with a fresh codec and lined up with the fed
 * speech. align() finds the whole-sample lag from the two onsets, and compareWithSpeech() refines
 * it to a fraction of a sample with a windowed-sinc delay before measuring correlation, SNR and
 * level. The fixture keeps the speech, a controller, a temporary folder and the speaker recorder.
 * Derived fixtures start a server of their own that tests freeze or kill to check timing bounds.
 * Parameterised tables repeat start-stop cycles and stops during device opening, checking that
 * threads and descriptors return to their earlier counts.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../codec/SpeechSamples.h"
#include "support/ChildProcess.h"
#include "support/CoreTestSupport.h"
#include "support/PulseTestServer.h"
#include "support/TestSignal.h"
#include "support/ControllerTestView.h"

// The whole system on the private sound server, in real time: speech played
// into the server's microphone sink is recorded, files and pushed bytes are
// played to its speaker sink and recorded bit for bit.

namespace nativeaudio {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using platform::testing::ChildProcess;
using testing::eventually;

// The longest time any wait in these tests may take before it counts as failed.
constexpr std::uint32_t BoundMs = 10000;
// The time left after playback for the server to deliver the last sound to the speaker recording
// before that recording is stopped.
constexpr auto SpeakerLatency = 300ms;
// The encoder's output lags its input by two frames; it is the least lag the decoded recording may
// have.
constexpr std::size_t EncoderDelaySamples = 2 * codec::FrameSamples;
// The least normalised correlation that counts as the speech being present.
constexpr double MatchingCorrelation = 0.9;
// The kind of server client counted to see when the speaker recorder has connected.
constexpr const char* Recordings = "source-outputs";
// Start-stop cycles run for each operation.
constexpr int ServerCycles = 50;

// Speech through devices at another rate or channel count, which the server
// converts: the segmental SNR that the codec and two conversions leave of it
// (the 16 kHz rig, which converts nothing, gives about 11.6 dB), and how far
// its level may be from the fed speech's.
constexpr double ConvertedSnrDb = 10.0;
constexpr double LevelToleranceDb = 0.5;
// The speaker is recorded in stereo so that each channel can be checked on its own.
constexpr int SpeakerChannels = 2;

// The magnitude that marks the onset of sound in both the speech and the recording.
constexpr std::int16_t OnsetLevel = 1000;
// How many lags on either side of the onset guess align() tries.
constexpr std::size_t OnsetSearchSamples = 800;

// First sample whose magnitude reaches `level`.
std::size_t onset(const std::vector<std::int16_t>& samples, std::int16_t level) {
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Widened to int before std::abs, so -32768 has a magnitude.
        if (std::abs(static_cast<int>(samples[i])) >= level) {
            return i;
        }
    }
    // When no sample reaches the level, the result is the vector's size.
    return samples.size();
}

// Where `source` lies in `decoded`, and how well it matches there: the best
// normalised correlation near where their onsets say.
struct Alignment {
    std::size_t lag = 0;
    double correlation = 0.0;
};

Alignment align(const std::vector<std::int16_t>& decoded, const std::vector<std::int16_t>& source) {
    // The decoded onset less the speech onset; if the decoded onset comes first, the min makes the
    // guess zero instead of wrapping. Example: onsets at 5000 and 1200 give a guess of 3800, and
    // lags 3000 to 4600 are tried.
    const std::size_t guess =
        onset(decoded, OnsetLevel) - std::min(onset(decoded, OnsetLevel), onset(source, OnsetLevel));
    const std::size_t first = guess > OnsetSearchSamples ? guess - OnsetSearchSamples : 0;
    Alignment best;
    // A lag is tried only while the whole source fits inside decoded from it; if decoded is
    // shorter than the source, no lag is tried and the result is lag 0 with correlation 0.
    for (std::size_t lag = first; lag <= guess + OnsetSearchSamples && lag + source.size() <= decoded.size(); ++lag) {
        double xy = 0.0;
        double xx = 0.0;
        double yy = 0.0;
        for (std::size_t n = 0; n < source.size(); ++n) {
            const double x = source[n];
            const double y = decoded[lag + n];
            xy += x * y;
            xx += x * x;
            yy += y * y;
        }
        // A window with no energy on either side counts as correlation 0 instead of dividing by
        // zero.
        const double correlation = (xx > 0.0 && yy > 0.0) ? xy / std::sqrt(xx * yy) : 0.0;
        // Only a strictly higher correlation replaces the best, so the earliest lag wins a tie.
        if (correlation > best.correlation) {
            best = {lag, correlation};
        }
    }
    return best;
}

// `samples` delayed by `fraction` of a sample (|fraction| <= 0.5) through a
// Hann-windowed sinc: the speech is band-limited, so this is the speech as a
// converter of another phase would have passed it.
constexpr int FractionTaps = 16;  // each side

// Builds 33 taps, k from -16 to 16, each a sinc at k minus the fraction times a Hann window that
// spans 17 on either side, so the window stays above zero over every tap. At fraction 0 the sinc
// is one at k = 0 and near zero at the other whole k, so the output is close to the input.
std::vector<double> delayedByFraction(const std::vector<std::int16_t>& samples, double fraction) {
    constexpr double Pi = 3.14159265358979323846;
    std::vector<double> taps;
    for (int k = -FractionTaps; k <= FractionTaps; ++k) {
        const double t = k - fraction;
        const double sinc = t == 0.0 ? 1.0 : std::sin(Pi * t) / (Pi * t);
        taps.push_back(sinc * 0.5 * (1.0 + std::cos(Pi * t / (FractionTaps + 1))));
    }
    std::vector<double> delayed(samples.size(), 0.0);
    for (std::size_t n = 0; n < samples.size(); ++n) {
        for (int k = -FractionTaps; k <= FractionTaps; ++k) {
            // Output n takes input n - k with the tap for k; inputs outside the vector count as
            // zero, so the first and last 16 outputs lose part of their sum.
            const auto from = static_cast<std::ptrdiff_t>(n) - k;
            if (from >= 0 && from < static_cast<std::ptrdiff_t>(samples.size())) {
                const double tap = taps[static_cast<std::size_t>(k + FractionTaps)];
                delayed[n] += tap * samples[static_cast<std::size_t>(from)];
            }
        }
    }
    return delayed;
}

// How `heard` compares with `speech` where the two line up best, to a
// fraction of a sample (a converted path is delayed by any fraction): the
// ratio of the speech to what differs from it, over the whole and as the mean
// over the frames that carry speech, and the ratio of the two levels, in dB.
struct Comparison {
    double correlation = 0.0;
    double snrDb = 0.0;
    double segmentalSnrDb = 0.0;
    double levelDb = 0.0;
};

// 1e4 per sample is a mean square of 1e4, an RMS level of 100.
constexpr double SpeechFrameEnergy = 1e4 * codec::FrameSamples;  // below: silence between words
// From -0.5 to 0.5 in this step gives 21 fractional delays to try.
constexpr double FractionStep = 0.05;

Comparison compareAt(const std::vector<std::int16_t>& heard, std::size_t lag, const std::vector<double>& speech) {
    double speechEnergy = 0.0;
    double heardEnergy = 0.0;
    double errorEnergy = 0.0;
    double product = 0.0;
    double frameSnrSum = 0.0;
    int speechFrames = 0;
    // Frames are taken from the speech; a trailing partial frame of speech is not compared.
    for (std::size_t frame = 0; frame + codec::FrameSamples <= speech.size(); frame += codec::FrameSamples) {
        double signal = 0.0;
        double error = 0.0;
        // Stops at the end of what was heard, so a recording cut short compares only its overlap.
        for (std::size_t n = frame; n < frame + codec::FrameSamples && lag + n < heard.size(); ++n) {
            const double x = speech[n];
            const double y = heard[lag + n];
            signal += x * x;
            error += (y - x) * (y - x);
            heardEnergy += y * y;
            product += x * y;
        }
        speechEnergy += signal;
        errorEnergy += error;
        // Only frames with speech enter the segmental mean; the error is floored at 1 so a perfect
        // frame gives a finite ratio.
        if (signal >= SpeechFrameEnergy) {
            frameSnrSum += 10.0 * std::log10(signal / std::max(error, 1.0));
            ++speechFrames;
        }
    }
    // Correlation, overall SNR, the segmental mean, and the level of what was heard over the
    // speech (positive when louder), all over the same samples.
    return {product / std::sqrt(speechEnergy * heardEnergy), 10.0 * std::log10(speechEnergy / errorEnergy),
            frameSnrSum / speechFrames, 10.0 * std::log10(heardEnergy / speechEnergy)};
}

Comparison compareWithSpeech(const std::vector<std::int16_t>& heard, const std::vector<std::int16_t>& speech) {
    const Alignment found = align(heard, speech);
    Comparison best;
    // The half-step added to the bound makes sure 0.5 itself is tried despite rounding in the
    // repeated sum.
    for (double fraction = -0.5; fraction <= 0.5 + FractionStep / 2; fraction += FractionStep) {
        // The whole-sample lag from align stays fixed; only the fractional delay of the speech
        // varies, rebuilt for each step.
        const Comparison here = compareAt(heard, found.lag, delayedByFraction(speech, fraction));
        // The best fraction is chosen by correlation; its SNR and level are reported as measured
        // there.
        if (here.correlation > best.correlation) {
            best = here;
        }
    }
    return best;
}

// Channel `channel` of interleaved sound of `channels` channels.
std::vector<std::int16_t> channelOf(const std::vector<std::int16_t>& interleaved, int channels, int channel) {
    std::vector<std::int16_t> samples;
    const auto step = static_cast<std::size_t>(channels);
    // Starts at the channel's index and steps one interleaved frame at a time.
    for (std::size_t at = static_cast<std::size_t>(channel); at < interleaved.size(); at += step) {
        samples.push_back(interleaved[at]);
    }
    return samples;
}

class SoundServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!platform::testing::sharedServerConfigured()) {
            // Without the configured shared server every test of this fixture and its derivations
            // is skipped.
            GTEST_SKIP() << "needs the private sound server; run through ctest";
        }
        speech = nativeaudio::testing::loadSpeech("Front_Center");
        // Trimmed to whole record blocks.
        speech.resize(speech.size() / RecordBlockSamples * RecordBlockSamples);
        std::string error;
        controller = AudioController::create(error);
        // On failure the message is the text create() wrote into error.
        ASSERT_NE(controller, nullptr) << error;
    }
    void TearDown() override {
        // The controller may be null when SetUp skipped or failed.
        if (controller) {
            controller->stopAll();
        }
    }

    std::string path(const std::string& name) const { return folder.path() + "/" + name; }

    // Plays `samples` into the microphone sink; the child ends when it has played them.
    std::unique_ptr<ChildProcess> playIntoMicrophone(const std::vector<std::int16_t>& samples) {
        const std::string file = path("microphone.raw");
        EXPECT_TRUE(platform::testing::writeRawSamples(file, samples));
        // Raw 16 kHz mono signed 16-bit little-endian, matching the samples just written, played
        // to the device named mic.
        return std::make_unique<ChildProcess>(std::vector<std::string>{
            "paplay", "--raw", "--format=s16le", "--rate=16000", "--channels=1", "-d", "mic", file});
    }

    // Records the speaker sink until stopSpeakerRecording, in `channels`
    // interleaved channels at 16 kHz.
    void startSpeakerRecording(int channels = 1) {
        // Counts the recorders before starting one, then waits for the count to grow by one, so
        // the recording runs before anything is played.
        const int before = platform::testing::serverClientCount(Recordings);
        speakerRecorder = std::make_unique<ChildProcess>(std::vector<std::string>{
            "parecord", "--raw", "--format=s16le", "--rate=16000", "--channels=" + std::to_string(channels),
            "--latency-msec=20", "-d", "spk.monitor", path("speaker.raw")});
        ASSERT_TRUE(platform::testing::waitForServerClients(Recordings, before + 1, BoundMs));
    }
    std::vector<std::int16_t> stopSpeakerRecording() {
        // Gives the server's latency time to bring the last played sound to the recorder.
        std::this_thread::sleep_for(SpeakerLatency);
        speakerRecorder->signal(SIGINT);
        // SIGINT asks parecord to finish; waiting for its exit comes before reading the file it
        // wrote.
        EXPECT_TRUE(speakerRecorder->waitFor(BoundMs).has_value());
        return platform::testing::readRawSamples(path("speaker.raw"));
    }

    bool waitForRecording() {
        return eventually([&] { return inside(*controller).operation().isRecording(); }, BoundMs);
    }

    // Waits until the device has delivered its first block.
    bool waitForCapture() {
        double seconds = 0.0;
        // takeRecordTime reports true only when it has a time to give; a time above zero means a
        // block has been captured.
        return eventually([&] { return controller->takeRecordTime(&seconds) && seconds > 0.0; }, BoundMs);
    }

    std::optional<double> takeStopped(bool playback) {
        double seconds = 0.0;
        // Reads the stop report of the direction asked for; std::nullopt when there is none.
        const bool stopped = playback ? controller->takePlayStopped(&seconds) : controller->takeRecordStopped(&seconds);
        return stopped ? std::optional<double>(seconds) : std::nullopt;
    }
    bool endsByItself(bool playback) {
        return eventually([&] { return takeStopped(playback).has_value(); }, BoundMs);
    }
    std::optional<std::string> takeError() {
        char text[ErrorTextSize];
        // The controller writes the text into a buffer of ErrorTextSize.
        return controller->takeError(text) ? std::optional<std::string>(text) : std::nullopt;
    }

    // Encoded frames popped until `player` has ended and what it played has come through.
    std::vector<std::uint8_t> popWhilePlaying(ChildProcess& player) {
        std::vector<std::uint8_t> frames;
        std::uint8_t block[RecordBlockBytes];
        std::optional<Clock::time_point> until;
        const auto limit = Clock::now() + std::chrono::milliseconds(BoundMs);
        // Ends 500 ms after the player has exited, or after BoundMs in all, whichever comes first.
        while ((!until || Clock::now() < *until) && Clock::now() < limit) {
            // Drains every block available before sleeping again.
            while (controller->popRecordBytes(block)) {
                frames.insert(frames.end(), block, block + RecordBlockBytes);
            }
            // waitFor(0) only polls the player; the 500 ms after its exit let the last sound pass
            // through the device and the encoder.
            if (!until && player.waitFor(0).has_value()) {
                until = Clock::now() + 500ms;
            }
            std::this_thread::sleep_for(5ms);
        }
        return frames;
    }

    // Offers the stream piece by piece as Java does, then an empty last piece.
    bool pushStream(const std::vector<std::uint8_t>& frames) {
        for (std::size_t at = 0; at < frames.size(); at += MaxPieceBytes) {
            // Pieces of MaxPieceBytes; the last may be shorter.
            const auto length = static_cast<std::int32_t>(std::min<std::size_t>(MaxPieceBytes, frames.size() - at));
            // A refused push is retried until accepted; after BoundMs the stream counts as failed.
            if (!eventually([&] { return controller->pushPlayBytes(&frames[at], length, false); }, BoundMs)) {
                return false;
            }
        }
        // The end mark is a push of length 0 with the last flag set.
        return eventually([&] { return controller->pushPlayBytes(frames.data(), 0, true); }, BoundMs);
    }

    std::vector<std::int16_t> speech;
    platform::testing::TemporaryFolder folder;
    std::unique_ptr<AudioController> controller;
    std::unique_ptr<ChildProcess> speakerRecorder;
};

TEST_F(SoundServerTest, RecordsTheMicrophoneIntoFramesOfExactlyWhatItHeard) {
    ASSERT_TRUE(controller->startRecordBuffer());
    // Waits until the device delivers before the speech is played, so none of it is lost to the
    // start.
    ASSERT_TRUE(waitForCapture());
    auto player = playIntoMicrophone(speech);
    const auto frames = popWhilePlaying(*player);
    controller->stopAll();
    // The speech alone would give fewer bytes than this; the rest is the silence around it.
    ASSERT_GT(frames.size(), speech.size() / codec::FrameSamples * codec::FrameBytes);

    // The decoded frames match the speech (behind the encoder's two-frame delay) ...
    const auto decoded = testing::decodeWithFreshCodec(frames);
    const Alignment found = align(decoded, speech);
    EXPECT_GT(found.correlation, MatchingCorrelation);
    // Needed before subtracting the delay below, which would otherwise wrap.
    ASSERT_GE(found.lag, EncoderDelaySamples);

    // ... and the frames are exactly the encoding of silence, then the speech, then silence.
    std::vector<std::int16_t> heard(frames.size() / codec::FrameBytes * codec::FrameSamples, 0);
    // Example: speech found at lag L in the decoded sound entered the encoder at L less two
    // frames.
    const std::size_t start = found.lag - EncoderDelaySamples;
    ASSERT_LE(start + speech.size(), heard.size());
    std::copy(speech.begin(), speech.end(), heard.begin() + static_cast<std::ptrdiff_t>(start));
    // The recording must be bit for bit the encoding of silence, the speech at that sample, and
    // silence to the end.
    EXPECT_EQ(frames, testing::encodeWithFreshCodec(heard)) << "speech begins at sample " << start;
    EXPECT_EQ(takeError(), std::nullopt);
}

TEST_F(SoundServerTest, RecordsToAFileAndPlaysItBackBitForBit) {
    const std::string file = path("speech.enc");
    ASSERT_TRUE(controller->startRecordFile(file.c_str()));
    ASSERT_TRUE(waitForCapture());
    auto player = playIntoMicrophone(speech);
    // Waits for paplay to finish, then 500 ms for the tail to be captured.
    ASSERT_TRUE(player->waitFor(BoundMs).has_value());
    std::this_thread::sleep_for(500ms);
    controller->stopAll();
    const auto frames = testing::readBytes(file);
    // A file recording writes whole blocks only.
    EXPECT_EQ(frames.size() % RecordBlockBytes, 0u);
    EXPECT_GT(align(testing::decodeWithFreshCodec(frames), speech).correlation, MatchingCorrelation);

    startSpeakerRecording();
    ASSERT_TRUE(controller->startPlayFile(file.c_str()));
    ASSERT_TRUE(endsByItself(true));
    const auto heard = stopSpeakerRecording();
    // findSamples must find the decoded file within what the speaker heard, as one unbroken run.
    EXPECT_TRUE(platform::testing::findSamples(heard, testing::decodeWithFreshCodec(frames)).has_value())
        << "the speaker did not hear the decoded file complete and without gaps";
    EXPECT_EQ(takeError(), std::nullopt);
}

TEST_F(SoundServerTest, PlaysPushedBytesBitForBitAndReportsTheFullTime) {
    const auto frames = testing::encodeWithFreshCodec(speech);
    startSpeakerRecording();
    ASSERT_TRUE(controller->startPlayBuffer());
    ASSERT_TRUE(pushStream(frames));
    // The playback ends by itself after the end mark; no stop is issued.
    ASSERT_TRUE(eventually([&] { return !inside(*controller).operation().isPlaying(); }, BoundMs));
    const auto heard = stopSpeakerRecording();
    EXPECT_TRUE(platform::testing::findSamples(heard, testing::decodeWithFreshCodec(frames)).has_value());
    // The stream's length, 15 ms a frame, cut to hundredths.
    const std::size_t frameCount = frames.size() / codec::FrameBytes;
    const auto seconds = takeStopped(true);
    ASSERT_TRUE(seconds.has_value());
    // Example: 267 frames give 400.5 hundredths, floored to 400, so 4.00 s; the tolerance covers
    // only the rounding of doubles.
    EXPECT_NEAR(*seconds, std::floor(static_cast<double>(frameCount) * 1.5) / 100.0, 0.001)
        << "every frame heard counts";
}

TEST_F(SoundServerTest, PausedRecordingStandsStillAndGoesOn) {
    ASSERT_TRUE(controller->startRecordBuffer());
    ASSERT_TRUE(waitForRecording());
    // Lets the recording run for some blocks before pausing.
    std::this_thread::sleep_for(200ms);
    // togglePause returns whether the operation is paused afterwards: true here, false when the
    // second call resumes it.
    ASSERT_TRUE(controller->togglePause());
    std::this_thread::sleep_for(150ms);  // a block under way when paused
    double before = 0.0;
    // Takes any time reported up to now, so a later report can only be new time.
    controller->takeRecordTime(&before);
    std::this_thread::sleep_for(400ms);
    double seconds = 0.0;
    // No new time may come in 400 ms of pause.
    EXPECT_FALSE(controller->takeRecordTime(&seconds)) << "no time passes while paused";
    EXPECT_FALSE(controller->togglePause());
    EXPECT_TRUE(eventually([&] { return controller->takeRecordTime(&seconds) && seconds > before; }, BoundMs));
    // Paused again so the stop below is made while paused.
    EXPECT_TRUE(controller->togglePause());
    const auto start = Clock::now();
    controller->stopAll();
    EXPECT_LT(Clock::now() - start, 1s) << "stop while paused";
    EXPECT_TRUE(takeStopped(false).has_value());
}

TEST_F(SoundServerTest, PausedPlaybackHoldsItsTimeAndStopsWhilePaused) {
    const auto frames = testing::encodeWithFreshCodec(speech);
    const std::string file = path("speech.enc");
    testing::writeBytes(file, frames);
    ASSERT_TRUE(controller->startPlayFile(file.c_str()));
    double seconds = 0.0;
    ASSERT_TRUE(eventually([&] { return controller->takePlayTime(&seconds) && seconds > 0.0; }, BoundMs));
    ASSERT_TRUE(controller->togglePause());
    // After these 400 ms the reported time has settled.
    std::this_thread::sleep_for(400ms);  // the engine comes to rest within a buffer and a refill
    // Takes any time left over from before the pause settled.
    controller->takePlayTime(&seconds);
    std::this_thread::sleep_for(400ms);
    EXPECT_FALSE(controller->takePlayTime(&seconds)) << "no time passes while paused";
    EXPECT_FALSE(controller->togglePause());
    // After resuming, new time has to appear again.
    EXPECT_TRUE(eventually([&] { return controller->takePlayTime(&seconds); }, BoundMs));
    ASSERT_TRUE(controller->togglePause());
    const auto start = Clock::now();
    controller->stopAll();
    EXPECT_LT(Clock::now() - start, 1s) << "stop while paused";
    EXPECT_TRUE(takeStopped(true).has_value());
    EXPECT_EQ(takeError(), std::nullopt);
}

TEST_F(SoundServerTest, ResetBufferRestartsBothDirections) {
    ASSERT_TRUE(controller->startRecordBuffer());
    ASSERT_TRUE(waitForRecording());
    double seconds = 0.0;
    // Records at least one second before the reset, so the counter's restart is visible.
    ASSERT_TRUE(eventually([&] { return controller->takeRecordTime(&seconds) && seconds >= 1.0; }, BoundMs));
    ASSERT_TRUE(controller->resetStream());
    ASSERT_TRUE(controller->takeRecordTime(&seconds));
    // Right after the reset the time reads exactly zero.
    EXPECT_EQ(seconds, 0.0);
    ASSERT_TRUE(eventually([&] { return controller->takeRecordTime(&seconds); }, BoundMs));
    EXPECT_LT(seconds, 0.5) << "counted from the reset";
    controller->stopAll();

    const auto first = testing::encodeWithFreshCodec(platform::testing::makeTestSignal(16000, 5));
    const auto second = testing::encodeWithFreshCodec(speech);
    startSpeakerRecording();
    ASSERT_TRUE(controller->startPlayBuffer());
    // Only the first four pieces of the first stream are played before the reset.
    const std::vector<std::uint8_t> firstPart(first.begin(), first.begin() + 4 * MaxPieceBytes);
    for (std::size_t at = 0; at < firstPart.size(); at += MaxPieceBytes) {
        ASSERT_TRUE(eventually([&] { return controller->pushPlayBytes(&firstPart[at], MaxPieceBytes, false); }));
    }
    ASSERT_TRUE(controller->resetStream());
    ASSERT_TRUE(pushStream(second));
    ASSERT_TRUE(endsByItself(true));
    const auto heard = stopSpeakerRecording();
    // The second stream, decoded fresh, must be heard whole after the reset.
    EXPECT_TRUE(platform::testing::findSamples(heard, testing::decodeWithFreshCodec(second)).has_value())
        << "the restarted stream begins with a fresh decoder";
}

// Recording and playback on whatever devices the server has, converted to and
// from 16 kHz mono by the server: registered once more on servers whose
// devices run at 48 and 44.1 kHz in stereo.
class AnyDeviceFormatTest : public SoundServerTest {
protected:
    // Checks correlation, segmental SNR and level, then prints the measured figures whether the
    // checks passed or not.
    static void expectSpeech(const Comparison& found, const std::string& what) {
        EXPECT_GT(found.correlation, MatchingCorrelation) << what;
        EXPECT_GE(found.segmentalSnrDb, ConvertedSnrDb) << what;
        EXPECT_NEAR(found.levelDb, 0.0, LevelToleranceDb) << what << ": level against the fed speech";
        std::printf("[ measured ] %s: SNR %.2f dB, segmental %.2f dB, level %+.2f dB\n", what.c_str(), found.snrDb,
                    found.segmentalSnrDb, found.levelDb);
    }
};

TEST_F(AnyDeviceFormatTest, RecordingHasTheSpeechAtItsLevel) {
    ASSERT_TRUE(controller->startRecordBuffer());
    ASSERT_TRUE(waitForCapture());
    auto player = playIntoMicrophone(speech);
    const auto frames = popWhilePlaying(*player);
    controller->stopAll();
    // The recording must hold more bytes than the speech alone encodes to.
    ASSERT_GT(frames.size(), speech.size() / codec::FrameSamples * codec::FrameBytes);
    expectSpeech(compareWithSpeech(testing::decodeWithFreshCodec(frames), speech), "recording");
    EXPECT_EQ(takeError(), std::nullopt);
}

TEST_F(AnyDeviceFormatTest, PlaybackPutsTheSpeechOnEverySpeakerChannelAtItsLevel) {
    startSpeakerRecording(SpeakerChannels);
    ASSERT_TRUE(controller->startPlayBuffer());
    ASSERT_TRUE(pushStream(testing::encodeWithFreshCodec(speech)));
    ASSERT_TRUE(endsByItself(true));
    const auto heard = stopSpeakerRecording();
    // Each stereo channel must carry the speech at its level on its own.
    for (int channel = 0; channel < SpeakerChannels; ++channel) {
        expectSpeech(compareWithSpeech(channelOf(heard, SpeakerChannels, channel), speech),
                     "speaker channel " + std::to_string(channel));
    }
    EXPECT_EQ(takeError(), std::nullopt);
}

struct CycleCase {
    const char* name;
    bool playback;
    int maxStopMs;
};

class ServerCyclesTest : public SoundServerTest, public ::testing::WithParamInterface<CycleCase> {};

TEST_P(ServerCyclesTest, StartAndStopAtRandomMoments) {
    const std::string file = path("cycle.enc");
    testing::writeBytes(file, testing::encodeWithFreshCodec(speech));
    const std::string name = GetParam().name;
    // Picks the start by the case's name; any name other than the three named runs a buffer
    // playback.
    const auto start = [&] {
        if (name == "RecordBuffer")
            return controller->startRecordBuffer();
        if (name == "RecordFile")
            return controller->startRecordFile(file.c_str());
        if (name == "PlayFile")
            return controller->startPlayFile(file.c_str());
        return controller->startPlayBuffer();
    };
    const auto frames = testing::encodeWithFreshCodec(speech);
    // A fixed seed gives the same stop moments on every run.
    std::mt19937 random(4242);
    // Inclusive bounds: a stop may come at once or after up to maxStopMs.
    std::uniform_int_distribution<int> stopAfter(0, GetParam().maxStopMs);
    std::optional<std::size_t> threads;
    for (int cycle = 0; cycle < ServerCycles; ++cycle) {
        ASSERT_TRUE(start()) << "cycle " << cycle;
        const auto stopAt = Clock::now() + std::chrono::milliseconds(stopAfter(random));
        if (name == "PlayBuffer") {
            // Pushes whole pieces only, and only until the stop moment.
            for (std::size_t at = 0; at + MaxPieceBytes <= frames.size() && Clock::now() < stopAt;
                 at += MaxPieceBytes) {
                eventually([&] {
                    // The predicate also turns true once the stop moment has passed, so a full
                    // queue cannot hold the loop past it; the result is not checked.
                    return controller->pushPlayBytes(&frames[at], MaxPieceBytes, false) || Clock::now() >= stopAt;
                });
            }
        }
        std::this_thread::sleep_until(stopAt);
        ASSERT_TRUE(controller->stopAll());
        // Each cycle must report exactly one stop of its direction, and no error.
        ASSERT_TRUE(takeStopped(GetParam().playback).has_value()) << "cycle " << cycle;
        ASSERT_FALSE(takeStopped(GetParam().playback).has_value());
        ASSERT_EQ(takeError(), std::nullopt) << "cycle " << cycle;
        // Counted after the first cycle, so threads the first start leaves in place are in the
        // baseline; later cycles may add none.
        if (!threads) {
            threads = testing::processThreadCount();
        }
    }
    EXPECT_EQ(testing::processThreadCount(), *threads) << "a thread was left behind";
}

INSTANTIATE_TEST_SUITE_P(EveryOperation, ServerCyclesTest,
                         ::testing::Values(CycleCase{"RecordBuffer", false, 650}, CycleCase{"RecordFile", false, 150},
                                           CycleCase{"PlayBuffer", true, 150}, CycleCase{"PlayFile", true, 150}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// A server of its own, killed while in use.
class VanishingServerTest : public SoundServerTest {
protected:
    void SetUp() override {
        SoundServerTest::SetUp();
        // A skipped base SetUp leaves no server to start.
        if (IsSkipped()) {
            return;
        }
        ASSERT_TRUE(server.start());
        // Points this process's sound connections at the server just started.
        server.useInThisProcess();
    }
    platform::testing::PrivatePulseServer server;
};

TEST_F(VanishingServerTest, RecordingEndsWithTheSoundLayersText) {
    ASSERT_TRUE(controller->startRecordBuffer());
    ASSERT_TRUE(waitForRecording());
    double seconds = 0.0;
    ASSERT_TRUE(eventually([&] { return controller->takeRecordTime(&seconds) && seconds > 0.0; }, BoundMs));
    // Kills the server while the recording is delivering.
    server.signal(SIGKILL);
    EXPECT_TRUE(endsByItself(false));
    // The error is the sound layer's text for a lost server.
    EXPECT_EQ(takeError(), platform::soundErrorText(platform::toResult(platform::SoundError::ServerLost)));
    // A lost server does not block the next start.
    EXPECT_TRUE(controller->startRecordBuffer()) << "the next start is accepted";
    EXPECT_TRUE(controller->stopAll());
}

TEST_F(VanishingServerTest, PlaybackEndsWithTheSoundLayersText) {
    ASSERT_TRUE(controller->startPlayBuffer());
    const auto frames = testing::encodeWithFreshCodec(speech);
    ASSERT_TRUE(eventually([&] { return controller->pushPlayBytes(frames.data(), MaxPieceBytes, false); }));
    double seconds = 0.0;
    ASSERT_TRUE(eventually(
        [&] {
            // Pushes on every poll to keep the playback fed until time appears; refused pushes are
            // ignored.
            controller->pushPlayBytes(frames.data(), MaxPieceBytes, false);
            return controller->takePlayTime(&seconds) && seconds > 0.0;
        },
        BoundMs));
    server.signal(SIGKILL);
    EXPECT_TRUE(endsByItself(true));
    EXPECT_EQ(takeError(), platform::soundErrorText(platform::toResult(platform::SoundError::ServerLost)));
}

TEST_F(VanishingServerTest, NoServerAtAllMeansNoSoundDriver) {
    server.signal(SIGKILL);
    // Waits until no input device is seen, so the start below finds none.
    ASSERT_TRUE(eventually([&] { return platform::waveInDeviceCount() == 0; }, BoundMs));
    ASSERT_TRUE(controller->startRecordBuffer());
    // Skips the start-up wait, so the missing device shows at once.
    inside(*controller).operation().recordFileReady();
    EXPECT_TRUE(endsByItself(false));
    // The expected text begins with a space.
    EXPECT_EQ(takeError(), " Sound driver is not installed.");
}

enum class Fault { Frozen, Killed };

struct FaultCase {
    const char* name;
    bool playback;
    Fault fault;
};

class ServerFaultTest : public VanishingServerTest, public ::testing::WithParamInterface<FaultCase> {};

// Stop and destruction return within 1 s plus 500 ms for the awaited device
// thread, whether the server was frozen (SIGSTOP) or killed while in use.
TEST_P(ServerFaultTest, StopAndDestructionReturnWithinTheirBound) {
    // One second for the stop itself plus the time a device thread is awaited.
    constexpr auto Bound = std::chrono::milliseconds(1000 + ThreadEndTimeoutMs);
    const auto frames = testing::encodeWithFreshCodec(speech);
    if (GetParam().playback) {
        ASSERT_TRUE(controller->startPlayBuffer());
        double seconds = 0.0;
        ASSERT_TRUE(eventually(
            [&] {
                controller->pushPlayBytes(frames.data(), MaxPieceBytes, false);
                return controller->takePlayTime(&seconds) && seconds > 0.0;
            },
            BoundMs));
    } else {
        ASSERT_TRUE(controller->startRecordBuffer());
        ASSERT_TRUE(waitForRecording());
        double seconds = 0.0;
        ASSERT_TRUE(eventually([&] { return controller->takeRecordTime(&seconds) && seconds > 0.0; }, BoundMs));
    }
    server.signal(GetParam().fault == Fault::Frozen ? SIGSTOP : SIGKILL);
    // Gives the fault 100 ms to take hold before the stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(controller->stopAll());
    const auto stopTook = std::chrono::steady_clock::now() - start;
    EXPECT_LT(stopTook, Bound);
    // After the stop there is nothing left to pause.
    EXPECT_FALSE(controller->togglePause());
    start = std::chrono::steady_clock::now();
    // Destroying the controller is timed against the same bound as the stop.
    controller.reset();
    const auto deleteTook = std::chrono::steady_clock::now() - start;
    EXPECT_LT(deleteTook, Bound);
    std::printf("[ bound    ] %s: Stop %lld ms, destruction %lld ms\n", GetParam().name,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(stopTook).count()),
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(deleteTook).count()));
    if (GetParam().fault == Fault::Frozen) {
        // A frozen server is resumed so it is not left stopped after the test.
        server.signal(SIGCONT);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ServerFaultTest,
                         ::testing::Values(FaultCase{"RecordingFrozen", false, Fault::Frozen},
                                           FaultCase{"RecordingKilled", false, Fault::Killed},
                                           FaultCase{"PlaybackFrozen", true, Fault::Frozen},
                                           FaultCase{"PlaybackKilled", true, Fault::Killed}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(VanishingServerTest, PauseOnAFrozenServerReturnsInTimeAndPlaybackGoesOn) {
    const auto frames = testing::encodeWithFreshCodec(speech);
    ASSERT_TRUE(controller->startPlayBuffer());
    double seconds = 0.0;
    ASSERT_TRUE(eventually(
        [&] {
            controller->pushPlayBytes(frames.data(), MaxPieceBytes, false);
            return controller->takePlayTime(&seconds) && seconds > 0.0;
        },
        BoundMs));
    server.signal(SIGSTOP);
    std::this_thread::sleep_for(100ms);

    const auto start = Clock::now();
    // The pause waits on a server that does not answer and must give up within one second.
    EXPECT_FALSE(controller->togglePause()) << "a pause the device did not confirm";
    const auto took = Clock::now() - start;
    EXPECT_LT(took, 1s);
    // The sound layer's timeout text is reported once.
    EXPECT_EQ(takeError(), platform::soundErrorText(platform::toResult(platform::SoundError::TimedOut)));
    EXPECT_EQ(takeError(), std::nullopt) << "reported once";
    // A pause that failed leaves the playback running, not stopped.
    EXPECT_TRUE(inside(*controller).operation().isPlaying());
    std::printf("[ bound    ] Pause on a frozen server: %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));

    // Once the server answers again the playback goes on, not paused.
    server.signal(SIGCONT);
    // Takes the time that came before the resume, as the baseline for new time.
    controller->takePlayTime(&seconds);
    const double before = seconds;
    EXPECT_TRUE(eventually(
        [&] {
            // Keeps the playback fed while waiting for its time to grow.
            controller->pushPlayBytes(frames.data(), MaxPieceBytes, false);
            return controller->takePlayTime(&seconds) && seconds > before;
        },
        BoundMs))
        << "the playback was left paused";
    EXPECT_TRUE(controller->stopAll());
    EXPECT_EQ(takeError(), std::nullopt);
}

enum class OpenFault { Frozen, Killed, SlowToAccept };

struct OpenFaultCase {
    const char* name;
    bool playback;
    OpenFault fault;
};

class StopDuringOpeningTest : public SoundServerTest, public ::testing::WithParamInterface<OpenFaultCase> {
protected:
    // Starts the case's operation and lets its engine reach the device opening.
    bool startUntilOpening() {
        if (GetParam().playback) {
            const auto frames = testing::encodeWithFreshCodec(speech);
            // A buffer playback reaches the device opening once a piece is accepted.
            if (!controller->startPlayBuffer() ||
                !eventually([&] { return controller->pushPlayBytes(frames.data(), MaxPieceBytes, false); })) {
                return false;
            }
        } else {
            if (!controller->startRecordBuffer()) {
                return false;
            }
            // Skips the start-up wait, so the engine goes straight to opening the device.
            inside(*controller).operation().recordFileReady();  // no start-up wait
            if (!waitForRecording()) {
                return false;
            }
        }
        // Waits 300 ms so the stop comes during the opening's first wait.
        std::this_thread::sleep_for(300ms);  // well inside the opening's first wait
        return true;
    }

    // Only one of the two members is used: the server for the frozen and killed cases, the socket
    // for the slow one.
    platform::testing::PrivatePulseServer server;
    platform::testing::SilentServerSocket silent;
};

// A Stop while the engine opens the device on a server that does not answer
// cancels the opening: it returns within 1 s, the engine ends and reports
// its stop, nothing is left behind and the next start is accepted.
TEST_P(StopDuringOpeningTest, CancelsTheOpeningAndTheEngineEnds) {
    if (GetParam().fault == OpenFault::SlowToAccept) {
        ASSERT_TRUE(silent.isListening());
        // Points this process's sound connections at the silent socket instead of a server.
        silent.useInThisProcess();
    } else {
        ASSERT_TRUE(server.start());
        server.useInThisProcess();
        // Frozen before the start, so the opening waits on a server that does not answer.
        server.signal(SIGSTOP);
    }
    // Counts threads and descriptors before the start, so anything the cancelled opening leaves
    // behind shows.
    const std::size_t threads = testing::processThreadCount();
    const int descriptors = platform::testing::openDescriptorCount();
    ASSERT_TRUE(startUntilOpening());
    if (GetParam().fault == OpenFault::Killed) {
        // The opening sees the server go and ends by itself, with the text of
        // a system without a usable device.
        server.signal(SIGKILL);
        // After the kill the engine ends by itself; the stop below then only finds it ended.
        EXPECT_TRUE(eventually(
            [&] {
                return !inside(*controller).operation().isRecording() && !inside(*controller).operation().isPlaying();
            },
            BoundMs));
    }

    const auto start = Clock::now();
    EXPECT_TRUE(controller->stopAll());
    const auto took = Clock::now() - start;
    EXPECT_LT(took, 1s);
    EXPECT_TRUE(takeStopped(GetParam().playback).has_value()) << "the engine has ended";
    if (GetParam().fault == OpenFault::Killed) {
        // Only the killed server gives an error: the text of a system without a usable device.
        EXPECT_EQ(takeError(), std::string(NoSoundDriverText));
    } else {
        EXPECT_EQ(takeError(), std::nullopt) << "a cancelled opening is no failure";
    }
    // Threads are given time to exit; descriptors must already be back to their count.
    EXPECT_TRUE(eventually([&] { return testing::processThreadCount() == threads; })) << "a thread was left behind";
    EXPECT_EQ(platform::testing::openDescriptorCount(), descriptors) << "a descriptor was left open";
    std::printf("[ bound    ] %s: Stop during the opening %lld ms\n", GetParam().name,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));

    // A cancelled opening must not block the next start of the same direction.
    EXPECT_TRUE(GetParam().playback ? controller->startPlayBuffer() : controller->startRecordBuffer())
        << "the next start is accepted";
    EXPECT_TRUE(controller->stopAll());
    if (GetParam().fault == OpenFault::Frozen) {
        // Resumes the frozen server so it is not left stopped after the test.
        server.signal(SIGCONT);
    }
}

// Each case names its direction and fault; a killed server is tested only with recording.
INSTANTIATE_TEST_SUITE_P(Table, StopDuringOpeningTest,
                         ::testing::Values(OpenFaultCase{"RecordingFrozen", false, OpenFault::Frozen},
                                           OpenFaultCase{"RecordingKilled", false, OpenFault::Killed},
                                           OpenFaultCase{"RecordingSlowToAccept", false, OpenFault::SlowToAccept},
                                           OpenFaultCase{"PlaybackFrozen", true, OpenFault::Frozen},
                                           OpenFaultCase{"PlaybackSlowToAccept", true, OpenFault::SlowToAccept}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace nativeaudio
