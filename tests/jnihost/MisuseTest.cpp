#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "HostTestSupport.h"
#include "NativeAudioHost.h"
#include "support/CoreTestSupport.h"
#include "support/PulseTestServer.h"
#include "support/TestSignal.h"

// Eight threads call every native method at random, with good and bad arguments, on the
// private sound server, and now and then destroy and create the controller under the
// others. No call may block longer than the bound; afterwards the library is idle: no
// stream on the server, no thread and no file descriptor left behind.
//
// NATIVEAUDIO_MISUSE_SECONDS sets how long (default 20); NATIVEAUDIO_MISUSE_SEED repeats
// a run.

namespace nativeaudio::jnihost {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int Threads = 8;
constexpr auto CallBound = 1500ms;
// A call this long is taken as hung: the run ends at once with the method's name
// rather than waiting for CTest's time-out.
constexpr auto HungCall = 15s;
constexpr int DefaultSeconds = 20;
// How often each method is called, relative to the others, in the order of
// MethodNames: mostly polling and data, as a Java program calls them, with a stop or a
// new controller often enough that operations end at every stage (about one a second).
constexpr double MethodWeights[] = {10, 1, 1, 20, 20, 20, 20, 2, 1, 120, 3, 150, 40, 40, 40, 40, 40, 30, 30};
constexpr int MaxPauseMs = 30;  // between two calls of a thread, as a polling Java thread
// Every third period is a storm instead: every method equally often, without pauses,
// so that starts, stops and controller changes meet at every point of each other.
constexpr auto Period = 2s;
constexpr int PeriodsPerStorm = 3;
constexpr std::uint32_t SettleMs = 10000;  // for the server to drop streams that ended

constexpr const char* MethodNames[] = {
    "GetVersion",
    "NewJavaClass16k",
    "DeleteJavaClass16k",
    "RecordFile",
    "RecordBuffer",
    "PlayFile",
    "PlayBuffer",
    "Pause",
    "Stop",
    "GetBuffer",
    "ResetBuffer",
    "SetBuffer",
    "FunIsStopPlaying",
    "FunGetTimePlaying",
    "FunIsStopRecording",
    "FunGetTimeRecording",
    "FunGetError",
    "FunGetMaxSample",
    "FunGetIsBuffering",
};
constexpr int Methods = static_cast<int>(std::size(MethodNames));
static_assert(std::size(MethodWeights) == std::size(MethodNames));
constexpr int NoCall = -1;

int environmentNumber(const char* name, int otherwise) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::atoi(value) : otherwise;
}

std::size_t openFileDescriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

// What one thread is doing, for the watchdog and the report.
struct Worker {
    std::atomic<int> method{NoCall};
    std::atomic<Clock::rep> callStarted{0};
    std::thread thread;
};

struct Findings {
    std::mutex lock;
    Clock::duration duration{};  // the slowest call and its method
    int method = NoCall;
    std::array<int, Methods> accepted{};  // calls that returned true (or a non-zero number)
    std::vector<std::string> faults;
    std::vector<std::string> exceptions;
};

class MisuseRun {
public:
    MisuseRun(const std::string& folder, std::uint32_t seed) : folder_(folder), seed_(seed) {
        const auto frames = nativeaudio::testing::encodeWithFreshCodec(platform::testing::makeTestSignal(240 * 40, 3));
        nativeaudio::testing::writeBytes(folder + "/speech.enc", frames);
        frames_ = frames;
        std::filesystem::create_directory(folder + "/folder");
    }

    void work(Worker& worker, int index, Clock::time_point until, Findings& findings) {
        NativeAudioHost host(testing::libraryUnderTest());
        std::mt19937 random(seed_ + static_cast<std::uint32_t>(index));
        std::discrete_distribution<int> pickCalm(std::begin(MethodWeights), std::end(MethodWeights));
        std::uniform_int_distribution<int> pickStorm(0, Methods - 1);
        const auto begin = Clock::now();
        while (Clock::now() < until) {
            const bool storm = (Clock::now() - begin) / Period % PeriodsPerStorm == PeriodsPerStorm - 1;
            const int method = storm ? pickStorm(random) : pickCalm(random);
            worker.callStarted.store(Clock::now().time_since_epoch().count());
            worker.method.store(method);
            const auto start = Clock::now();
            const bool result = call(host, method, random);
            const auto took = Clock::now() - start;
            worker.method.store(NoCall);
            if (!storm) {
                // Calm periods pace the calls as a user does; the storms do not.
                std::this_thread::sleep_for(
                    std::chrono::milliseconds(std::uniform_int_distribution<int>(0, MaxPauseMs)(random)));
            }
            const auto faults = host.takeFaults();
            std::lock_guard<std::mutex> guard(findings.lock);
            findings.accepted[static_cast<std::size_t>(method)] += result ? 1 : 0;
            if (took > findings.duration) {
                findings.duration = took;
                findings.method = method;
            }
            for (const auto& fault : faults) {
                findings.faults.push_back(std::string(MethodNames[method]) + ": " + fault);
            }
            if (host.lastException()) {
                findings.exceptions.push_back(std::string(MethodNames[method]) + ": " +
                                              host.lastException()->className);
            }
        }
    }

private:
    // A file name: a good one, one that cannot be opened, or none at all.
    std::u16string fileName(std::mt19937& random, bool forRecording) {
        const std::string base = folder_;
        const std::u16string folder(base.begin(), base.end());
        switch (std::uniform_int_distribution<int>(0, 5)(random)) {
        case 0:
            return folder + u"/missing/speech.enc";
        case 1:
            return folder + u"/folder";
        case 2:
            return u"";
        case 3:
            return folder + u"/nul\0l.enc";
        case 4:
            return folder + u"/запись.enc";
        default:
            return forRecording ? folder + u"/recorded.enc" : folder + u"/speech.enc";
        }
    }

    // An array length: mostly right, else null (negative here), empty, short or long.
    static int arrayLength(std::mt19937& random, int right) {
        switch (std::uniform_int_distribution<int>(0, 7)(random)) {
        case 0:
            return -1;
        case 1:
            return 0;
        case 2:
            return right - 1;
        case 3:
            return right * 3;
        default:
            return right;
        }
    }

    bool call(NativeAudioHost& host, int method, std::mt19937& random) {
        const bool nullName = std::uniform_int_distribution<int>(0, 9)(random) == 0;
        switch (method) {
        case 0:
            return host.getVersion() != 0;
        case 1:
            return host.newJavaClass16k();
        case 2:
            return host.deleteJavaClass16k();
        case 3: {
            const auto name = fileName(random, true);
            return host.recordFile(nullName ? nullptr : &name);
        }
        case 4:
            return host.recordBuffer();
        case 5: {
            const auto name = fileName(random, false);
            return host.playFile(nullName ? nullptr : &name);
        }
        case 6:
            return host.playBuffer();
        case 7:
            return host.pause();
        case 8:
            return host.stop();
        case 9:
            return callWithBytes(random, static_cast<int>(BlockBytes),
                                 [&](auto* bytes) { return host.getBuffer(bytes); });
        case 10:
            return host.resetBuffer();
        case 11:
            return setBuffer(host, random);
        case 12:
            return callWithTime(random, [&](auto* time) { return host.funIsStopPlaying(time); });
        case 13:
            return callWithTime(random, [&](auto* time) { return host.funGetTimePlaying(time); });
        case 14:
            return callWithTime(random, [&](auto* time) { return host.funIsStopRecording(time); });
        case 15:
            return callWithTime(random, [&](auto* time) { return host.funGetTimeRecording(time); });
        case 16:
            return callWithBytes(random, static_cast<int>(ErrorTextBytes),
                                 [&](auto* text) { return host.funGetError(text); });
        case 17:
            return host.funGetMaxSample() != 0;
        default:
            return host.funGetIsBuffering();
        }
    }

    template <typename Call>
    static bool callWithBytes(std::mt19937& random, int right, Call call) {
        const int length = arrayLength(random, right);
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max(length, 0)), 0);
        return call(length < 0 ? nullptr : &bytes);
    }

    template <typename Call>
    static bool callWithTime(std::mt19937& random, Call call) {
        const int length = arrayLength(random, 1);
        std::vector<double> time(static_cast<std::size_t>(std::max(length, 0)), 0.0);
        return call(length < 0 ? nullptr : &time);
    }

    // Whole frames of the stream, damaged frames, or lengths that do not fit.
    bool setBuffer(NativeAudioHost& host, std::mt19937& random) {
        const bool last = std::uniform_int_distribution<int>(0, 15)(random) == 0;
        const int frames = std::uniform_int_distribution<int>(0, 10)(random);
        const std::size_t at = std::uniform_int_distribution<std::size_t>(0, frames_.size() / 30 - 11)(random) * 30;
        std::vector<std::uint8_t> piece(frames_.begin() + static_cast<std::ptrdiff_t>(at),
                                        frames_.begin() + static_cast<std::ptrdiff_t>(at) + frames * 30);
        switch (std::uniform_int_distribution<int>(0, 5)(random)) {
        case 0:
            for (auto& byte : piece) {
                byte = static_cast<std::uint8_t>(random());
            }
            return host.setBuffer(&piece, static_cast<jint>(piece.size()), last);
        case 1:
            return host.setBuffer(nullptr, static_cast<jint>(piece.size()), last);
        case 2:
            return host.setBuffer(&piece, static_cast<jint>(piece.size()) + 30, last);
        case 3:
            return host.setBuffer(&piece, std::uniform_int_distribution<jint>(-400, 400)(random), last);
        default:
            return host.setBuffer(&piece, static_cast<jint>(piece.size()), last);
        }
    }

    std::string folder_;
    std::uint32_t seed_;
    std::vector<std::uint8_t> frames_;
};

TEST(MisuseTest, EightThreadsCallingEverythingAtRandomNeverWaitLongAndLeaveNothingBehind) {
    if (!platform::testing::sharedServerConfigured()) {
        GTEST_SKIP() << "needs the private sound server; run through ctest";
    }
    const int seconds = environmentNumber("NATIVEAUDIO_MISUSE_SECONDS", DefaultSeconds);
    const auto seed = static_cast<std::uint32_t>(
        environmentNumber("NATIVEAUDIO_MISUSE_SEED", static_cast<int>(std::random_device()() & 0x7fffffff)));
    std::printf("misuse run: %d s, NATIVEAUDIO_MISUSE_SEED=%u\n", seconds, seed);
    platform::testing::TemporaryFolder folder;
    MisuseRun run(folder.path(), seed);

    // What the process holds once the library is loaded and has had a controller.
    {
        NativeAudioHost host(testing::libraryUnderTest());
        ASSERT_TRUE(host.newJavaClass16k());
        ASSERT_TRUE(host.deleteJavaClass16k());
    }
    const std::size_t threadsBefore = nativeaudio::testing::processThreadCount();
    const std::size_t descriptorsBefore = openFileDescriptors();
    const int playingBefore = platform::testing::serverClientCount("sink-inputs");
    const int recordingBefore = platform::testing::serverClientCount("source-outputs");

    {
        NativeAudioHost host(testing::libraryUnderTest());
        ASSERT_TRUE(host.newJavaClass16k());
    }
    std::array<Worker, Threads> workers;
    Findings findings;
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    for (int i = 0; i < Threads; ++i) {
        workers[static_cast<std::size_t>(i)].thread =
            std::thread([&, i] { run.work(workers[static_cast<std::size_t>(i)], i, until, findings); });
    }
    for (bool running = true; running;) {
        std::this_thread::sleep_for(100ms);
        running = false;
        for (Worker& worker : workers) {
            const int method = worker.method.load();
            if (method == NoCall) {
                running = running || Clock::now() < until;
                continue;
            }
            running = true;
            const auto started = Clock::time_point(Clock::duration(worker.callStarted.load()));
            if (Clock::now() - started > HungCall) {
                std::fprintf(stderr, "%s has not returned for %lld s (seed %u)\n", MethodNames[method],
                             static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(HungCall).count()),
                             seed);
                std::abort();
            }
        }
    }
    for (Worker& worker : workers) {
        worker.thread.join();
    }

    NativeAudioHost host(testing::libraryUnderTest());
    EXPECT_TRUE(host.deleteJavaClass16k());
    const auto slowestMs = std::chrono::duration_cast<std::chrono::milliseconds>(findings.duration).count();
    std::printf("slowest call: %s, %lld ms\n", findings.method == NoCall ? "none" : MethodNames[findings.method],
                static_cast<long long>(slowestMs));
    EXPECT_LE(findings.duration, CallBound) << MethodNames[findings.method] << " blocked its caller";
    EXPECT_EQ(findings.faults, std::vector<std::string>{}) << "JNI misuse by the library";
    // The run did what it is for: operations of every kind started. (Whether a block
    // was delivered depends on timing; the counts are printed.)
    for (int method = 0; method < Methods; ++method) {
        std::printf("%s: %d true\n", MethodNames[method], findings.accepted[static_cast<std::size_t>(method)]);
    }
    for (const int method : {3, 4, 5, 6, 11}) {
        EXPECT_GT(findings.accepted[static_cast<std::size_t>(method)], 0) << MethodNames[method];
    }

    // The server drops a stream shortly after its client closed it.
    EXPECT_TRUE(nativeaudio::testing::eventually(
        [&] {
            return platform::testing::serverClientCount("sink-inputs") == playingBefore &&
                   platform::testing::serverClientCount("source-outputs") == recordingBefore;
        },
        SettleMs))
        << "a stream was left open on the server";
    EXPECT_TRUE(nativeaudio::testing::eventually(
        [&] { return nativeaudio::testing::processThreadCount() == threadsBefore; }, SettleMs))
        << nativeaudio::testing::processThreadCount() << " threads, " << threadsBefore << " before";
    EXPECT_TRUE(nativeaudio::testing::eventually([&] { return openFileDescriptors() == descriptorsBefore; }, SettleMs))
        << openFileDescriptors() << " file descriptors open, " << descriptorsBefore << " before";
}

}  // namespace
}  // namespace nativeaudio::jnihost
