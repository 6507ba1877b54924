/*
 * Defines the WaveIn/WaveOut contract tests, which run once per backend rig. SetUp builds the rig
 * from the test parameter and skips the test when the rig reports itself unavailable. Helpers make
 * a noise signal without zeros, measure how much of it a recording holds in order, keep device
 * buffers and run playback and capture the way the engines do. The tests then open, misuse, play,
 * pause, reset, capture, lose and remove devices, judging sound by what the rig's speaker and
 * microphone carried. Where backends differ (loss notice time, capture backlog, inserted silence,
 * removal code), the rig supplies the expected behaviour.
 */
#include "contract/WaveDeviceContract.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/DeviceMemory.h"
#include "platform/SoundDevices.h"
#include "platform/WaveDevice.h"

// The rules WaveIn and WaveOut keep on every backend, with the backend's real
// far ends: what the speaker heard, what the microphone heard, a server that
// goes away. Where backends differ the rig says which way (DeviceRig.h).

namespace nativeaudio::platform::contract {

// The rig is built before the availability check, so rig_ is set even in a skipped test;
// GTEST_SKIP ends SetUp and the test body does not run.
void WaveDeviceContract::SetUp() {
    rig_ = GetParam().make();
    if (const std::string why = rig_->unavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
}

// Each instantiation is named after its rig, for example Simulated or SoundServer.
std::string rigName(const ::testing::TestParamInfo<RigMaker>& info) {
    return info.param.name;
}

void PrintTo(const RigMaker& rig, std::ostream* out) {
    *out << rig.name;
}

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::uint32_t FrameSamples = 240;                   // 15 ms, the codec's frame
constexpr std::uint32_t PlaybackSamples = 10 * FrameSamples;  // 150 ms, a playback buffer
constexpr std::uint32_t CaptureSamples = 3 * FrameSamples;    // 45 ms, a capture buffer
// Eight capture buffers of 45 ms keep 360 ms of recording queued with the device.
constexpr std::size_t CaptureBufferCount = 8;
// Every wait on a device event is capped at this, so failure() and the deadline are checked again
// at least every 100 ms.
constexpr std::uint32_t DeviceWaitMs = 100;
constexpr std::uint32_t PlayMarginMs = 1500;  // beyond the sound's length, for the server and a loaded machine
constexpr auto AtOnce = 500ms;                // reset, close: no waiting for the sound to play
constexpr auto NothingMoves = 400ms;          // long enough for a paused device to show it is not paused
constexpr std::uint32_t Seed = 20261214;
constexpr SoundResult NotOpen = toResult(SoundError::NotOpen);

// A noise-like signal with no zero sample, so inserted silence is told apart.
std::vector<std::int16_t> makeSignal(std::size_t samples, std::uint32_t seed) {
    std::vector<std::int16_t> signal(samples);
    std::uint32_t state = seed;
    for (auto& sample : signal) {
        // Takes the top 16 bits of a linear congruential step, moves them into the signed range
        // and divides by 4; for example 0 becomes -8192 and 65535 becomes 8191.
        state = state * 1664525u + 1013904223u;
        auto value = static_cast<std::int16_t>(static_cast<std::int32_t>(state >> 16) - 32768);
        value = static_cast<std::int16_t>(value / 4);
        // Zero becomes 1, so any zero found in a recording can only be inserted silence.
        sample = value != 0 ? value : 1;
    }
    return signal;
}

// How much of `signal` `heard` holds, in order from its first sample on:
// the samples matched before the first that is missing or different.
// Silence (zeros) inserted in between is skipped when `allowSilence`.
std::size_t samplesHeard(const std::vector<std::int16_t>& heard, const std::vector<std::int16_t>& signal,
                         bool allowSilence) {
    // The first 64 samples must appear together to locate the signal, so a short chance match is
    // not taken as its start; a signal shorter than that counts as not heard.
    constexpr std::size_t Anchor = 64;
    if (signal.size() < Anchor) {
        return 0;
    }
    const auto start = std::search(heard.begin(), heard.end(), signal.begin(), signal.begin() + Anchor);
    if (start == heard.end()) {
        return 0;
    }
    std::size_t matched = 0;
    // Counts matches from the anchor on. For example, with heard = s0..s63, 0, s64, x and x not
    // equal to s65, the result is 65 when allowSilence is set and 64 when it is not.
    for (auto at = start; at != heard.end() && matched < signal.size(); ++at) {
        if (*at == signal[matched]) {
            ++matched;
        } else if (!(allowSilence && *at == 0)) {
            break;
        }
    }
    return matched;
}

// Device buffers as the engines keep them.
class Buffers {
public:
    // Each descriptor gets its own memory block and starts marked BufferDone, the state of a
    // buffer the device does not hold; blocks_ owns the memory the data pointers refer to.
    Buffers(std::size_t count, std::uint32_t samples) : descriptors_(count) {
        for (WaveBuffer& buffer : descriptors_) {
            blocks_.push_back(MemoryBlock::allocate(samples * SpeechBytesPerSample));
            buffer.data = blocks_.back().data();
            buffer.bufferLength = samples * SpeechBytesPerSample;
            buffer.flags = BufferDone;
        }
    }
    WaveBuffer& operator[](std::size_t index) { return descriptors_[index]; }
    std::size_t size() const { return descriptors_.size(); }
    bool allDone() const {
        return std::all_of(descriptors_.begin(), descriptors_.end(), [](const WaveBuffer& b) { return b.isDone(); });
    }

private:
    std::vector<WaveBuffer> descriptors_;
    std::vector<MemoryBlock> blocks_;
};

// bufferLength becomes the bytes actually copied, which may be less than the block; count must fit
// the block.
void fill(WaveBuffer& buffer, const std::int16_t* samples, std::uint32_t count) {
    std::memcpy(buffer.data, samples, count * SpeechBytesPerSample);
    buffer.bufferLength = count * SpeechBytesPerSample;
}

// Waits on the device's event until `done()` holds, the device fails or the time runs out.
template <typename Device, typename Condition>
bool awaitDevice(Device& device, Event& event, Condition done, std::uint32_t timeoutMs) {
    // On time-out or a device failure it returns whether done() holds by then, so a condition met
    // at the last moment still counts.
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (Clock::now() >= end || device.failure() != SoundOk) {
            return done();
        }
        // The wait's result is ignored: a signal and a time-out both lead to rechecking done().
        event.wait(DeviceWaitMs);
    }
    return true;
}

long long msSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

std::uint32_t lengthMs(std::size_t samples) {
    // Converts samples to whole milliseconds, rounding down; PlaybackSamples gives 150.
    return static_cast<std::uint32_t>(samples * 1000 / SpeechSampleRate);
}

// Writes `signal` in pieces of the given sizes (samples), each in a buffer of
// its own, all queued at once.
void writePieces(WaveOut& out, Buffers& buffers, const std::vector<std::int16_t>& signal,
                 const std::vector<std::uint32_t>& pieces) {
    // Pieces are taken consecutively from the signal, piece i into buffers[i]; their sum must not
    // exceed the signal. A failed ASSERT returns from this helper only, so the caller carries on.
    std::size_t at = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        fill(buffers[i], signal.data() + at, pieces[i]);
        ASSERT_EQ(out.prepare(buffers[i]), SoundOk);
        ASSERT_EQ(out.write(buffers[i]), SoundOk) << "piece " << i;
        at += pieces[i];
    }
}

// --- opening, closing, misuse -------------------------------------------------

TEST_P(WaveDeviceContract, OpensOnlyTheSpeechFormatOnlyOnceAndSignalsOpenAndClose) {
    // A manual-reset event keeps a signal until reset(), so wait(0) shows whether the previous
    // step signalled.
    Event event(Event::ResetMode::Manual);
    WaveFormat stereo = SpeechFormat;
    stereo.channels = 2;
    WaveIn in;
    WaveOut out;
    // Only SpeechFormat opens; a two-channel variant is refused as BadFormat without signalling
    // the event.
    EXPECT_EQ(in.open(stereo, event), toResult(SoundError::BadFormat));
    EXPECT_EQ(out.open(stereo, event), toResult(SoundError::BadFormat));
    EXPECT_EQ(event.wait(0), WaitResult::TimedOut);

    const auto start = Clock::now();
    ASSERT_EQ(in.open(SpeechFormat, event), SoundOk);
    EXPECT_EQ(event.wait(0), WaitResult::Signalled) << "an open device signals its event";
    event.reset();
    ASSERT_EQ(out.open(SpeechFormat, event), SoundOk);
    EXPECT_EQ(event.wait(0), WaitResult::Signalled);
    EXPECT_LT(Clock::now() - start, 5s) << "two openings";
    // Opening an open device again is refused as DeviceBusy and does not set failure().
    EXPECT_EQ(in.open(SpeechFormat, event), toResult(SoundError::DeviceBusy));
    EXPECT_EQ(out.open(SpeechFormat, event), toResult(SoundError::DeviceBusy));
    EXPECT_EQ(in.failure(), SoundOk);
    EXPECT_EQ(out.failure(), SoundOk);

    event.reset();
    EXPECT_EQ(in.close(), SoundOk);
    EXPECT_EQ(event.wait(0), WaitResult::Signalled) << "a closing device signals its event";
    EXPECT_EQ(out.close(), SoundOk);
    EXPECT_FALSE(in.isOpen() || out.isOpen());
    // Once closed, every call answers NotOpen instead of acting.
    EXPECT_EQ(in.close(), NotOpen);
    EXPECT_EQ(in.start(), NotOpen);
    EXPECT_EQ(out.drain(), NotOpen);
    EXPECT_EQ(out.waitUntilPlayed(0), NotOpen);
    // Once closed, it opens again.
    ASSERT_EQ(out.open(SpeechFormat, event), SoundOk);
    EXPECT_EQ(out.close(), SoundOk);
}

TEST_P(WaveDeviceContract, RefusesMisuseWithItsCodeAndKeepsTheBuffer) {
    Event event(Event::ResetMode::Manual);
    Buffers buffers(2, PlaybackSamples);
    const auto signal = makeSignal(PlaybackSamples, Seed);
    WaveOut out;
    ASSERT_EQ(out.open(SpeechFormat, event), SoundOk);
    // Pausing keeps the queued buffer queued for the checks below.
    ASSERT_EQ(out.pause(), SoundOk);  // nothing plays meanwhile
    WaveBuffer& buffer = buffers[0];
    fill(buffer, signal.data(), PlaybackSamples);

    // An unprepared buffer is refused and keeps its done flag.
    EXPECT_EQ(out.write(buffer), toResult(SoundError::Unprepared));
    EXPECT_TRUE(buffer.isDone());
    // A descriptor with a length but no data is refused by prepare.
    WaveBuffer noData;
    noData.bufferLength = 2;
    EXPECT_EQ(out.prepare(noData), toResult(SoundError::InvalidParameter));
    ASSERT_EQ(out.prepare(buffer), SoundOk);
    ASSERT_EQ(out.prepare(buffer), SoundOk);  // twice is fine
    ASSERT_EQ(out.write(buffer), SoundOk);
    EXPECT_TRUE(buffer.isQueued());
    EXPECT_FALSE(buffer.isDone());
    // While the buffer is queued it can be neither written again nor unprepared.
    EXPECT_EQ(out.write(buffer), toResult(SoundError::StillPlaying));
    EXPECT_EQ(out.unprepare(buffer), toResult(SoundError::StillPlaying));
    // Unpreparing a buffer that was never prepared still succeeds.
    EXPECT_EQ(out.unprepare(buffers[1]), SoundOk) << "never prepared";

    const auto start = Clock::now();
    // Reset and close together must return within AtOnce, even when the device is paused with
    // sound queued, and the buffer comes back done.
    EXPECT_EQ(out.reset(), SoundOk);
    EXPECT_EQ(out.close(), SoundOk);
    EXPECT_LT(Clock::now() - start, AtOnce);
    EXPECT_TRUE(buffer.isDone());
    EXPECT_FALSE(buffer.isQueued());
}

// --- playback -----------------------------------------------------------------

// What was written is heard whole, and a buffer comes back only once it could
// have been played; waitUntilPlayed returns once the last sample is heard, so
// the device may be closed at once. Table: the piece sizes of a stream, the
// last ones as short as the playback engine writes at the end of a fed stream.
struct PlaybackCase {
    const char* name;
    // Each piece must be at most PlaybackSamples, the size of every buffer.
    std::vector<std::uint32_t> pieces;  // samples per buffer
};

// Each case listens on the rig's speaker, writes its pieces and waits up to the sound's length
// plus PlayMarginMs; three full buffers are 7200 samples or 450 ms, so the wait allows 1950 ms.
TEST_P(WaveDeviceContract, PlaysEveryStreamWholeAndWaitUntilPlayedCoversItsTail) {
    const PlaybackCase cases[] = {
        {"full buffers", {PlaybackSamples, PlaybackSamples, PlaybackSamples}},
        {"ending in 1, 1, then 10 frames",
         {PlaybackSamples, PlaybackSamples, FrameSamples, FrameSamples, PlaybackSamples}},
        {"one frame alone", {FrameSamples}},
    };
    for (const PlaybackCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint32_t total = 0;
        for (const std::uint32_t piece : c.pieces) {
            total += piece;
        }
        // The seed depends on the total, so each case plays a different signal.
        const auto signal = makeSignal(total, Seed + total);
        Event event(Event::ResetMode::Manual);
        Buffers buffers(c.pieces.size(), PlaybackSamples);
        WaveOut out;
        ASSERT_TRUE(rig_->startListening());
        ASSERT_EQ(out.open(SpeechFormat, event), SoundOk);
        const auto start = Clock::now();
        writePieces(out, buffers, signal, c.pieces);
        std::uint64_t unplayed = 0;
        // Right after queueing, something is still unplayed, and never more than was written.
        ASSERT_EQ(out.unplayedSamples(unplayed), SoundOk);
        EXPECT_GT(unplayed, 0u);
        EXPECT_LE(unplayed, total);

        const SoundResult played = out.waitUntilPlayed(lengthMs(total) + PlayMarginMs);
        const auto playedMs = msSince(start);
        EXPECT_EQ(played, SoundOk) << soundErrorText(played);
        EXPECT_TRUE(buffers.allDone()) << "played, yet buffers are held";
        ASSERT_EQ(out.unplayedSamples(unplayed), SoundOk);
        EXPECT_EQ(unplayed, 0u);
        // The engine's end of a stream: reset and close once everything is played.
        EXPECT_EQ(out.reset(), SoundOk);
        EXPECT_EQ(out.close(), SoundOk);
        const auto heard = rig_->stopListening();

        // Allows 60 ms of slack; finishing earlier than that before the sound's length means it
        // was not played in real time.
        EXPECT_GE(playedMs + 60, lengthMs(total)) << "played faster than real time";
        // Inserted zeros are skipped only for rigs that say they may insert silence.
        const std::size_t found = samplesHeard(heard, signal, rig_->mayInsertSilence());
        EXPECT_EQ(found, signal.size()) << "the speaker missed the last " << signal.size() - found << " of "
                                        << signal.size() << " samples (" << heard.size() << " heard)";
        std::printf("[ measured ] %s: played %u ms in %lld ms, all heard: %s\n", c.name, lengthMs(total), playedMs,
                    found == signal.size() ? "yes" : "no");
    }
}

TEST_P(WaveDeviceContract, PauseHoldsPlaybackAndRestartGoesOn) {
    Event event(Event::ResetMode::Manual);
    Buffers buffers(2, PlaybackSamples);
    const auto signal = makeSignal(2 * PlaybackSamples, Seed);
    WaveOut out;
    ASSERT_EQ(out.open(SpeechFormat, event), SoundOk);
    EXPECT_EQ(out.restart(), SoundOk) << "harmless when not paused";
    ASSERT_EQ(out.pause(), SoundOk);
    writePieces(out, buffers, signal, {PlaybackSamples, PlaybackSamples});
    // drain on a paused device must not start it: 400 ms later neither buffer is back and all 4800
    // samples remain unplayed.
    ASSERT_EQ(out.drain(), SoundOk);
    std::this_thread::sleep_for(NothingMoves);
    EXPECT_FALSE(buffers[0].isDone() || buffers[1].isDone()) << "a paused device gave a buffer back";
    std::uint64_t unplayed = 0;
    ASSERT_EQ(out.unplayedSamples(unplayed), SoundOk);
    EXPECT_EQ(unplayed, 2 * PlaybackSamples);
    EXPECT_EQ(out.waitUntilPlayed(DeviceWaitMs), toResult(SoundError::TimedOut)) << "paused";

    const auto restarted = Clock::now();
    ASSERT_EQ(out.restart(), SoundOk);
    // After restart the whole 300 ms must finish within its length plus margin, and not sooner
    // than real time less 60 ms.
    EXPECT_EQ(out.waitUntilPlayed(lengthMs(2 * PlaybackSamples) + PlayMarginMs), SoundOk);
    EXPECT_TRUE(buffers.allDone());
    EXPECT_GE(msSince(restarted) + 60, lengthMs(2 * PlaybackSamples));
    EXPECT_EQ(out.close(), SoundOk);
}

TEST_P(WaveDeviceContract, ResetGivesBackEveryPlaybackBufferAtOnceAndTheNextStreamPlays) {
    Event event(Event::ResetMode::Manual);
    Buffers buffers(3, PlaybackSamples);
    const auto signal = makeSignal(3 * PlaybackSamples, Seed);
    WaveOut out;
    ASSERT_EQ(out.open(SpeechFormat, event), SoundOk);
    // Two of the three buffers are queued; the third is kept for the stream after the reset.
    writePieces(out, buffers, signal, {PlaybackSamples, PlaybackSamples});
    const auto resetAt = Clock::now();
    ASSERT_EQ(out.reset(), SoundOk);
    EXPECT_LT(Clock::now() - resetAt, AtOnce);
    EXPECT_TRUE(buffers[0].isDone() && buffers[1].isDone()) << "reset kept a buffer";
    // Starts at 1, so a call that left the value untouched fails the check.
    std::uint64_t unplayed = 1;
    ASSERT_EQ(out.unplayedSamples(unplayed), SoundOk);
    EXPECT_EQ(unplayed, 0u) << "after a reset nothing is left to play";
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(out.unprepare(buffers[i]), SoundOk);
    }

    fill(buffers[2], signal.data() + 2 * PlaybackSamples, PlaybackSamples);
    ASSERT_EQ(out.prepare(buffers[2]), SoundOk);
    // Listening starts only now, so the recording should hold just the third buffer's part of the
    // signal.
    ASSERT_TRUE(rig_->startListening());
    ASSERT_EQ(out.write(buffers[2]), SoundOk);
    EXPECT_EQ(out.waitUntilPlayed(lengthMs(PlaybackSamples) + PlayMarginMs), SoundOk);
    EXPECT_EQ(out.close(), SoundOk);
    const std::vector<std::int16_t> last(signal.begin() + 2 * PlaybackSamples, signal.end());
    EXPECT_EQ(samplesHeard(rig_->stopListening(), last, rig_->mayInsertSilence()), last.size());
}

// --- capture ------------------------------------------------------------------

// Runs a capture device as the capture engine does: every buffer queued, each
// one taken in ring order as it comes back and queued again, until `enough`
// holds for what was recorded or the time runs out.
class CaptureLoop {
public:
    CaptureLoop(WaveIn& in, Event& event, Buffers& buffers) : in_(in), event_(event), buffers_(buffers) {}

    // Prepares and queues every buffer in index order and stops at the first refusal.
    bool queueAll() {
        for (std::size_t i = 0; i < buffers_.size(); ++i) {
            if (in_.prepare(buffers_[i]) != SoundOk || in_.addBuffer(buffers_[i]) != SoundOk) {
                return false;
            }
        }
        return true;
    }

    template <typename Enough>
    bool recordUntil(Enough enough, std::uint32_t timeoutMs) {
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        // Buffers are taken strictly in ring order: buffer next_ must come back before any later
        // one is read. Each wait is given the time left until `end`, clamped at zero.
        while (!enough(recorded_)) {
            WaveBuffer& buffer = buffers_[next_];
            if (!awaitDevice(
                    in_, event_, [&] { return buffer.isDone(); },
                    static_cast<std::uint32_t>(std::max<long long>(
                        0, std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count())))) {
                return false;
            }
            // Only the first bytesRecorded bytes are appended, whatever the rest of the block
            // holds.
            const std::uint32_t bytes = buffer.bytesRecorded.load();
            const auto* samples = reinterpret_cast<const std::int16_t*>(buffer.data);
            recorded_.insert(recorded_.end(), samples, samples + bytes / SpeechBytesPerSample);
            ++returned_;
            // A refused requeue ends the recording with false.
            if (in_.addBuffer(buffer) != SoundOk) {
                return false;
            }
            // With 8 buffers, next_ runs from 0 to 7 and wraps back to 0.
            next_ = (next_ + 1) % buffers_.size();
        }
        return true;
    }

    const std::vector<std::int16_t>& recorded() const { return recorded_; }
    std::size_t returned() const { return returned_; }

private:
    WaveIn& in_;
    Event& event_;
    Buffers& buffers_;
    std::size_t next_ = 0;
    std::size_t returned_ = 0;
    std::vector<std::int16_t> recorded_;
};

TEST_P(WaveDeviceContract, CaptureFillsTheBuffersInOrderWithWhatTheMicrophoneHears) {
    constexpr std::uint32_t SignalSamples = SpeechSampleRate;  // one second
    constexpr std::uint32_t RecordTimeoutMs = 8000;
    const auto signal = makeSignal(SignalSamples, Seed);
    Event event(Event::ResetMode::Auto);
    Buffers buffers(CaptureBufferCount, CaptureSamples);
    WaveIn in;
    ASSERT_EQ(in.open(SpeechFormat, event), SoundOk);
    CaptureLoop loop(in, event, buffers);
    ASSERT_TRUE(loop.queueAll());
    // Before start(), a queued buffer has nothing recorded in it.
    EXPECT_EQ(buffers[0].bytesRecorded.load(), 0u);
    ASSERT_EQ(in.start(), SoundOk);
    ASSERT_TRUE(rig_->speak(signal));
    const bool silence = rig_->mayInsertSilence();
    // Succeeds once the whole one-second signal is found in order in the recording, within 8 s.
    EXPECT_TRUE(loop.recordUntil(
        [&](const std::vector<std::int16_t>& recorded) {
            return samplesHeard(recorded, signal, silence) == signal.size();
        },
        RecordTimeoutMs))
        << "recorded " << loop.returned() << " buffers; the microphone's signal is there up to sample "
        << samplesHeard(loop.recorded(), signal, silence) << " of " << signal.size();
    EXPECT_EQ(in.reset(), SoundOk);
    EXPECT_EQ(in.close(), SoundOk);
}

TEST_P(WaveDeviceContract, CaptureResetGivesBackEveryBufferWithItsCountAndStartRecordsAgain) {
    Event event(Event::ResetMode::Auto);
    Buffers buffers(CaptureBufferCount, CaptureSamples);
    WaveIn in;
    ASSERT_EQ(in.open(SpeechFormat, event), SoundOk);
    CaptureLoop loop(in, event, buffers);
    ASSERT_TRUE(loop.queueAll());
    ASSERT_EQ(in.start(), SoundOk);
    // Allows 2000 ms for the first 45 ms buffer to fill.
    ASSERT_TRUE(awaitDevice(
        in, event, [&] { return buffers[0].isDone(); }, 2000))
        << "nothing recorded";
    // A buffer returned while recording runs is full: all of its CaptureSamples samples.
    EXPECT_EQ(buffers[0].bytesRecorded.load(), CaptureSamples * SpeechBytesPerSample);

    const auto resetAt = Clock::now();
    ASSERT_EQ(in.reset(), SoundOk);
    EXPECT_LT(Clock::now() - resetAt, AtOnce);
    // After a reset every buffer is back; a partly filled one holds a whole number of samples, no
    // more than its length.
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        EXPECT_TRUE(buffers[i].isDone()) << i;
        EXPECT_LE(buffers[i].bytesRecorded.load(), buffers[i].bufferLength) << i;
        EXPECT_EQ(buffers[i].bytesRecorded.load() % SpeechBytesPerSample, 0u) << i;
        EXPECT_EQ(in.unprepare(buffers[i]), SoundOk) << i;
    }

    // After a reset, start() records again into new buffers.
    CaptureLoop again(in, event, buffers);
    ASSERT_TRUE(again.queueAll());
    ASSERT_EQ(in.start(), SoundOk);
    // Four buffers' worth, 2880 samples, within 3 s shows that recording resumed.
    EXPECT_TRUE(again.recordUntil([](const auto& recorded) { return recorded.size() >= 4 * CaptureSamples; }, 3000));
    EXPECT_EQ(in.close(), SoundOk);
}

// A recording held up (the process was stopped, the engine was slow): the
// sound that waits in the sound system comes back as fast as the buffers are
// handed over, not at the pace it was recorded.
TEST_P(WaveDeviceContract, CaptureCatchesUpABacklogFasterThanRealTime) {
    if (!rig_->keepsCaptureBacklog()) {
        GTEST_SKIP() << "this backend drops what arrives while no buffer is queued (WaveDevice.h)";
    }
    constexpr auto HeldBack = 3s;
    constexpr std::size_t Backlog = SpeechSampleRate * 3;  // samples of the three seconds
    Event event(Event::ResetMode::Auto);
    Buffers buffers(4, CaptureSamples);
    WaveIn in;
    ASSERT_EQ(in.open(SpeechFormat, event), SoundOk);
    ASSERT_EQ(in.start(), SoundOk);
    // The device records with no buffer queued, so the three seconds can only wait in the sound
    // system.
    std::this_thread::sleep_for(HeldBack);

    const auto start = Clock::now();
    CaptureLoop loop(in, event, buffers);
    ASSERT_TRUE(loop.queueAll());
    // Four 45 ms buffers are recycled, so the pace depends only on how fast each comes back.
    EXPECT_TRUE(loop.recordUntil([&](const auto& recorded) { return recorded.size() >= Backlog; }, 6000));
    const auto tookMs = msSince(start);
    // Generous: real time would be 3000 ms.
    EXPECT_LT(tookMs, 1500) << "the backlog came back at about the pace it was recorded";
    std::printf("[ measured ] 3 s held back came back in %lld ms\n", tookMs);
    EXPECT_EQ(in.close(), SoundOk);
}

// --- a sound server that goes away ----------------------------------------------

enum class DeviceState { CaptureRunning, CaptureReset, PlaybackPlaying, PlaybackPaused };

struct LossCase {
    const char* name;
    DeviceState state;
};

TEST_P(WaveDeviceContract, ALostServerIsReportedWithItsBuffersGivenBackInEveryState) {
    const LossCase cases[] = {
        {"capture running", DeviceState::CaptureRunning},
        {"capture reset (a paused recording)", DeviceState::CaptureReset},
        {"playback playing", DeviceState::PlaybackPlaying},
        {"playback paused", DeviceState::PlaybackPaused},
    };
    for (const LossCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh server that the rig may kill.
        ASSERT_TRUE(rig_->useServerOfItsOwn());
        const bool capture = c.state == DeviceState::CaptureRunning || c.state == DeviceState::CaptureReset;
        const bool running = c.state == DeviceState::CaptureRunning || c.state == DeviceState::PlaybackPlaying;
        Event event(Event::ResetMode::Manual);
        Buffers captureBuffers(CaptureBufferCount, CaptureSamples);
        Buffers playbackBuffers(8, PlaybackSamples);
        const auto signal = makeSignal(8 * PlaybackSamples, Seed);
        WaveIn in;
        WaveOut out;
        // The device under test is taken as its common base, so the checks after the loss apply to
        // either direction.
        WaveDevice& device = capture ? static_cast<WaveDevice&>(in) : static_cast<WaveDevice&>(out);
        Buffers& buffers = capture ? captureBuffers : playbackBuffers;
        if (capture) {
            ASSERT_EQ(in.open(SpeechFormat, event), SoundOk);
            CaptureLoop loop(in, event, captureBuffers);
            ASSERT_TRUE(loop.queueAll());
            ASSERT_EQ(in.start(), SoundOk);
            // Waiting for the first buffer shows capture is running; requeuing it means the device
            // holds it again at the kill, unless the reset case gives it back first.
            ASSERT_TRUE(awaitDevice(
                in, event, [&] { return captureBuffers[0].isDone(); }, 2000));
            ASSERT_EQ(in.addBuffer(captureBuffers[0]), SoundOk);
            if (c.state == DeviceState::CaptureReset) {
                ASSERT_EQ(in.reset(), SoundOk);
            }
        } else {
            ASSERT_EQ(out.open(SpeechFormat, event), SoundOk);
            if (c.state == DeviceState::PlaybackPaused) {
                ASSERT_EQ(out.pause(), SoundOk);
            }
            // Eight full buffers hold 1.2 s of sound, so the playing case still has buffers queued
            // when the server is killed.
            writePieces(out, playbackBuffers, signal, std::vector<std::uint32_t>(8, PlaybackSamples));
        }
        // Cleared just before the kill, so a signal seen afterwards comes from the failure.
        event.reset();
        ASSERT_TRUE(rig_->killServer());
        const auto killedAt = Clock::now();

        // Noticed at once where the contract says so; else once the device runs again.
        const bool noticed = running || rig_->pausedLoss() == PausedLoss::Noticed;
        const std::uint32_t boundMs = rig_->lossNoticeMs();
        if (!noticed) {
            // WinMM: nothing tells a device that is not running. Once it runs again
            // it reports the loss as a running one does (its first call may fail already).
            std::this_thread::sleep_for(std::chrono::milliseconds(boundMs));
            EXPECT_EQ(device.failure(), SoundOk) << "the contract says this backend does not notice";
            const auto calling = Clock::now();
            // For capture, a failed start gives the device's failure, otherwise the buffer is
            // queued again; playback restarts. Either call must return within AtOnce.
            const SoundResult next =
                capture ? (in.start() != SoundOk ? in.failure() : in.addBuffer(captureBuffers[0])) : out.restart();
            EXPECT_LT(Clock::now() - calling, AtOnce);
            std::printf("[ measured ] %s: not noticed while not running; running again gives: %s\n", c.name,
                        soundErrorText(next).c_str());
        }
        const auto waitFrom = Clock::now();
        // Polls for up to twice the rig's bound, so a late report is measured rather than cut off.
        while (device.failure() == SoundOk && msSince(waitFrom) < 2 * boundMs) {
            event.wait(DeviceWaitMs);
        }
        // Measured from the kill when the loss is noticed on its own, otherwise from the wait
        // after the device ran again.
        const auto noticedMs = noticed ? msSince(killedAt) : msSince(waitFrom);
        const SoundResult failure = device.failure();
        std::printf("[ measured ] %s: the loss reported after %lld ms: %s\n", c.name, noticedMs,
                    soundErrorText(failure).c_str());
        ASSERT_NE(failure, SoundOk) << "no failure " << noticedMs << " ms after the server went away";
        EXPECT_LE(noticedMs, boundMs);
        EXPECT_EQ(event.wait(0), WaitResult::Signalled) << "the failure did not signal the event";
        // Every buffer must be back and unprepare; then prepare, start or restart and
        // waitUntilPlayed each repeat the failure code.
        for (std::size_t i = 0; i < buffers.size(); ++i) {
            EXPECT_TRUE(buffers[i].isDone()) << "buffer " << i << " kept after the failure";
            EXPECT_EQ(device.unprepare(buffers[i]), SoundOk) << i;
        }
        EXPECT_EQ(device.prepare(buffers[0]), failure);
        if (capture) {
            EXPECT_EQ(in.start(), failure);
        } else {
            EXPECT_EQ(out.restart(), failure);
            EXPECT_EQ(out.waitUntilPlayed(DeviceWaitMs), failure);
        }
        // Closing after a loss succeeds within 2 s.
        const auto closing = Clock::now();
        EXPECT_EQ(device.close(), SoundOk);
        EXPECT_LT(Clock::now() - closing, 2s);
    }
}

}  // namespace
}  // namespace nativeaudio::platform::contract

namespace nativeaudio::platform::contract {
namespace {

// The identifier of the device listed with `idOrName` as identifier or name;
// empty when there is none. The list has one default device.
std::string listedId(WaveDirection direction, const std::string& idOrName) {
    // Each listing is printed for the log; the EXPECTs flag a failed listing or a default count
    // other than one without stopping.
    std::vector<SoundDeviceInfo> devices;
    EXPECT_EQ(listSoundDevices(direction, devices), SoundOk);
    EXPECT_EQ(std::count_if(devices.begin(), devices.end(), [](const SoundDeviceInfo& d) { return d.isDefault; }), 1);
    for (const SoundDeviceInfo& device : devices) {
        std::printf("[ measured ] %s: \"%s\" (%s)%s%s, %u Hz, %u channels\n",
                    direction == WaveDirection::Input ? "input" : "output", device.id.c_str(), device.name.c_str(),
                    device.isDefault ? ", default" : "", device.isMonitor ? ", monitor" : "", device.sampleRate,
                    device.channels);
    }
    // Matches identifier or name; the first in list order wins, and its identifier is returned
    // either way.
    const auto found = std::find_if(devices.begin(), devices.end(), [&](const SoundDeviceInfo& device) {
        return device.id == idOrName || device.name == idOrName;
    });
    return found == devices.end() ? std::string() : found->id;
}

}  // namespace

TEST_P(WaveDeviceContract, ChosenDevicesCarryTheSoundFromTheOutputToTheInput) {
    constexpr std::size_t Blocks = 6;
    constexpr std::uint32_t RecordTimeoutMs = 8000;
    {
        Event event(Event::ResetMode::Auto);
        Event cancel(Event::ResetMode::Manual);
        WaveIn in;
        // An unknown identifier fails as NoDevice and reports Caps as the failed step; starting
        // from Open shows that the step was written.
        OpenStep failedStep = OpenStep::Open;
        EXPECT_EQ(in.openDevice(SpeechFormat, "no-such-device", event, cancel, failedStep),
                  toResult(SoundError::NoDevice));
        EXPECT_EQ(failedStep, OpenStep::Caps);
    }
    const DeviceRig::DeviceLoop loop = rig_->chosenLoop();
    if (loop.output.empty()) {
        GTEST_SKIP() << "the rig has no pair of devices to choose";
    }
    const std::string outputId = listedId(WaveDirection::Output, loop.output);
    const std::string inputId = listedId(WaveDirection::Input, loop.input);
    ASSERT_FALSE(outputId.empty()) << loop.output << " is not listed";
    ASSERT_FALSE(inputId.empty()) << loop.input << " is not listed";

    const auto signal = makeSignal(Blocks * PlaybackSamples, Seed + 1);
    Event cancel(Event::ResetMode::Manual);
    Event inEvent(Event::ResetMode::Auto);
    Event outEvent(Event::ResetMode::Manual);
    Buffers captureBuffers(CaptureBufferCount, CaptureSamples);
    Buffers playbackBuffers(Blocks, PlaybackSamples);
    WaveIn in;
    WaveOut out;
    OpenStep failedStep = OpenStep::Count;
    // Both devices open on the listed identifiers, not the defaults, with one cancel event shared
    // between them.
    ASSERT_EQ(in.openDevice(SpeechFormat, inputId, inEvent, cancel, failedStep), SoundOk);
    ASSERT_EQ(out.openDevice(SpeechFormat, outputId, outEvent, cancel, failedStep), SoundOk);
    CaptureLoop capture(in, inEvent, captureBuffers);
    ASSERT_TRUE(capture.queueAll());
    ASSERT_EQ(in.start(), SoundOk);
    writePieces(out, playbackBuffers, signal, std::vector<std::uint32_t>(Blocks, PlaybackSamples));
    ASSERT_EQ(out.drain(), SoundOk);  // a server playing whole cycles keeps back the last part until then
    const bool silence = rig_->mayInsertSilence();
    // Six playback buffers, 14400 samples or 900 ms, must reach the input whole within 8 s.
    EXPECT_TRUE(capture.recordUntil(
        [&](const std::vector<std::int16_t>& recorded) {
            return samplesHeard(recorded, signal, silence) == signal.size();
        },
        RecordTimeoutMs))
        << "the input heard the output's signal up to sample " << samplesHeard(capture.recorded(), signal, silence)
        << " of " << signal.size();
    EXPECT_EQ(out.waitUntilPlayed(lengthMs(signal.size()) + PlayMarginMs), SoundOk);
    EXPECT_EQ(in.reset(), SoundOk);
    EXPECT_EQ(out.reset(), SoundOk);
}

// A chosen output taken away while it plays: the device fails on its own,
// within the rig's bound, and holds no buffer.
TEST_P(WaveDeviceContract, AChosenOutputRemovedWhilePlayingFailsWithItsBuffersGivenBack) {
    const std::string removable = rig_->removableOutput();
    if (removable.empty()) {
        GTEST_SKIP() << "the rig has no output to remove";
    }
    const std::string id = listedId(WaveDirection::Output, removable);
    ASSERT_FALSE(id.empty()) << removable << " is not listed";
    Event cancel(Event::ResetMode::Manual);
    Event event(Event::ResetMode::Auto);
    Buffers buffers(2, PlaybackSamples);
    WaveOut out;
    OpenStep failedStep = OpenStep::Count;
    ASSERT_EQ(out.openDevice(SpeechFormat, id, event, cancel, failedStep), SoundOk);
    // Kept playing as an engine does: each buffer written again once back.
    const auto keepPlaying = [&](std::chrono::milliseconds span) {
        const auto end = Clock::now() + span;
        while (Clock::now() < end && out.failure() == SoundOk) {
            for (std::size_t i = 0; i < buffers.size(); ++i) {
                if (buffers[i].isDone() && out.prepare(buffers[i]) == SoundOk) {
                    out.write(buffers[i]);
                }
            }
            event.wait(DeviceWaitMs);
        }
    };
    // 300 ms of normal playing confirms the device worked before the removal.
    keepPlaying(300ms);
    ASSERT_EQ(out.failure(), SoundOk);
    const auto removed = Clock::now();
    ASSERT_TRUE(rig_->removeOutput());
    // Plays on for the rig's bound plus one second but stops once the failure appears, so
    // noticedMs falls close to the report.
    keepPlaying(std::chrono::milliseconds(rig_->lossNoticeMs() + 1000));
    const long long noticedMs = msSince(removed);
    // The expected code comes from the rig: DeviceRemoved unless the rig overrides it.
    EXPECT_EQ(out.failure(), rig_->removedOutputFailure()) << soundErrorText(out.failure());
    EXPECT_TRUE(buffers.allDone()) << "buffers are held after the failure";
    std::printf("[ measured ] removed output reported after %lld ms: %s\n", noticedMs,
                soundErrorText(out.failure()).c_str());
    EXPECT_EQ(out.close(), SoundOk);
}

}  // namespace nativeaudio::platform::contract
