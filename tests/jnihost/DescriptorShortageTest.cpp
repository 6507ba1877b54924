#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "HostTestSupport.h"
#include "NativeAudioHost.h"
#include "platform/SystemError.h"
#include "support/CoreTestSupport.h"

// A process that runs out of file descriptors: NewJavaClass16k fails while they are
// gone and works again once they are back, and the starts of a controller made before
// report the system's reason. Each runs in a child process of its own, which lowers its
// own descriptor limit: only a process that has not loaded the sound system's library
// yet shows how a failed load is treated.

namespace nativeaudio::jnihost {
namespace {

constexpr const char* ChildVariable = "NATIVEAUDIO_DESCRIPTOR_SHORTAGE_CHILD";
constexpr std::uint32_t BoundMs = 10000;

// No new file descriptor for the life of the object: the soft limit is 0.
class NoNewDescriptors {
public:
    NoNewDescriptors() {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit none = saved_;
        none.rlim_cur = 0;
        limited_ = ::setrlimit(RLIMIT_NOFILE, &none) == 0;
    }
    ~NoNewDescriptors() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    NoNewDescriptors(const NoNewDescriptors&) = delete;
    NoNewDescriptors& operator=(const NoNewDescriptors&) = delete;
    bool limited() const { return limited_; }

private:
    rlimit saved_{};
    bool limited_ = false;
};

// Runs the test `name` of DescriptorShortageChild in a child process of its own.
void runInChildProcess(const std::string& name) {
    SCOPED_TRACE(name);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string command = std::string("env ") + ChildVariable + "=1 '" + self +
                                "' --gtest_filter='DescriptorShortageChild." + name + "' 2>&1";
    FILE* child = ::popen(command.c_str(), "r");
    ASSERT_NE(child, nullptr);
    std::string output;
    char chunk[512];
    while (std::fgets(chunk, sizeof chunk, child) != nullptr) {
        output += chunk;
    }
    const int status = ::pclose(child);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

TEST(DescriptorShortage, ASoundLibraryThatDidNotLoadIsLoadedLater) {
    runInChildProcess("ASoundLibraryThatDidNotLoadIsLoadedLater");
}

TEST(DescriptorShortage, StartsTellTheSystemsReason) {
    runInChildProcess("StartsTellTheSystemsReason");
}

class DescriptorShortageChild : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv(ChildVariable) == nullptr) {
            GTEST_SKIP() << "runs in a child process of DescriptorShortage";
        }
    }
    void TearDown() override {
        EXPECT_TRUE(host.deleteJavaClass16k());
        EXPECT_EQ(host.takeFaults(), std::vector<std::string>{});
    }
    NativeAudioHost host{testing::libraryUnderTest()};
};

TEST_F(DescriptorShortageChild, ASoundLibraryThatDidNotLoadIsLoadedLater) {
    {
        NoNewDescriptors shortage;
        ASSERT_TRUE(shortage.limited());
        EXPECT_FALSE(host.newJavaClass16k());
        ASSERT_TRUE(host.lastException().has_value());
        EXPECT_EQ(host.lastException()->message, u"Отсутствуют микшеры!");
    }
    EXPECT_TRUE(host.newJavaClass16k()) << "the failed load of the sound library is tried again";
}

struct Start {
    const char* name;
    std::function<bool(NativeAudioHost&)> start;
    std::function<std::optional<double>(NativeAudioHost&)> stopped;
};

// With a controller made first, the sound library is loaded already.
TEST_F(DescriptorShortageChild, StartsTellTheSystemsReason) {
    ASSERT_TRUE(host.newJavaClass16k());
    const std::vector<std::uint8_t> piece(MaxPieceBytes, 0);
    const std::vector<Start> starts = {
        {"RecordBuffer", [](NativeAudioHost& h) { return h.recordBuffer(); },
         [](NativeAudioHost& h) { return h.recordStopped(); }},
        {"PlayBuffer", [&piece](NativeAudioHost& h) { return h.playBuffer() && h.setBuffer(piece, true); },
         [](NativeAudioHost& h) { return h.playStopped(); }},
    };
    for (const Start& start : starts) {
        SCOPED_TRACE(start.name);
        {
            NoNewDescriptors shortage;
            ASSERT_TRUE(shortage.limited());
            ASSERT_TRUE(start.start(host));
            EXPECT_TRUE(nativeaudio::testing::eventually([&] { return start.stopped(host).has_value(); }, BoundMs));
        }
        EXPECT_EQ(host.error(), platform::systemErrorText(EMFILE)) << "the system's reason, not a missing driver";
    }
    EXPECT_TRUE(host.recordBuffer()) << "with descriptors back, a start works again";
    EXPECT_TRUE(host.stop());
}

}  // namespace
}  // namespace nativeaudio::jnihost
