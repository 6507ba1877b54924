#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "HostTestSupport.h"
#include "NativeAudioHost.h"
#include "support/CoreTestSupport.h"

// The JNI boundary itself: what each method does without a controller, with null or
// short arrays, and when the sound system is missing. No sound is made.

namespace nativeaudio::jnihost {
namespace {

constexpr jint LibraryVersion = 101;

class HostCallsTest : public ::testing::Test {
protected:
    void TearDown() override {
        host.deleteJavaClass16k();
        EXPECT_EQ(host.takeFaults(), std::vector<std::string>{});
    }
    NativeAudioHost host{testing::libraryUnderTest()};
};

struct Call {
    const char* name;
    std::function<bool(NativeAudioHost&)> call;
};

// Every method that needs a controller, called as a correct Java caller would.
std::vector<Call> controllerMethods() {
    return {
        {"RecordFile", [](NativeAudioHost& h) { return h.recordFile(u"unused.enc"); }},
        {"RecordBuffer", [](NativeAudioHost& h) { return h.recordBuffer(); }},
        {"PlayFile", [](NativeAudioHost& h) { return h.playFile(u"unused.enc"); }},
        {"PlayBuffer", [](NativeAudioHost& h) { return h.playBuffer(); }},
        {"Pause", [](NativeAudioHost& h) { return h.pause(); }},
        {"Stop", [](NativeAudioHost& h) { return h.stop(); }},
        {"GetBuffer", [](NativeAudioHost& h) { return h.takeBlock().has_value(); }},
        {"ResetBuffer", [](NativeAudioHost& h) { return h.resetBuffer(); }},
        {"SetBuffer", [](NativeAudioHost& h) { return h.setBuffer(std::vector<std::uint8_t>(30, 1), false); }},
        {"FunIsStopPlaying", [](NativeAudioHost& h) { return h.playStopped().has_value(); }},
        {"FunGetTimePlaying", [](NativeAudioHost& h) { return h.playTime().has_value(); }},
        {"FunIsStopRecording", [](NativeAudioHost& h) { return h.recordStopped().has_value(); }},
        {"FunGetTimeRecording", [](NativeAudioHost& h) { return h.recordTime().has_value(); }},
        {"FunGetError", [](NativeAudioHost& h) { return h.error().has_value(); }},
        {"FunGetMaxSample", [](NativeAudioHost& h) { return h.funGetMaxSample() != 0; }},
        {"FunGetIsBuffering", [](NativeAudioHost& h) { return h.funGetIsBuffering(); }},
    };
}

TEST_F(HostCallsTest, WithoutAControllerOnlyTheVersionAnswers) {
    EXPECT_EQ(host.getVersion(), LibraryVersion);
    for (const Call& method : controllerMethods()) {
        EXPECT_FALSE(method.call(host)) << method.name;
        EXPECT_FALSE(host.lastException().has_value()) << method.name;
    }
    EXPECT_TRUE(host.deleteJavaClass16k());
    ASSERT_TRUE(host.newJavaClass16k());
    EXPECT_TRUE(host.deleteJavaClass16k());
    EXPECT_TRUE(host.deleteJavaClass16k()) << "twice";
    EXPECT_EQ(host.getVersion(), LibraryVersion);
}

// Arrays Java might pass by mistake: each is refused before anything is taken, so the
// report it would have carried is still there for the next correct call.
TEST_F(HostCallsTest, NullAndShortArraysAreRefusedAndLoseNoReport) {
    ASSERT_TRUE(host.newJavaClass16k());
    // A recording that cannot write its file ends at once with an error text and a stop report.
    ASSERT_TRUE(host.recordFile(u"/no such folder/speech.enc"));
    ASSERT_TRUE(host.stop()) << "when Stop returns, the reports are there";
    std::vector<double> none;
    std::vector<std::uint8_t> shortText(ErrorTextBytes - 1, 0x55);
    EXPECT_FALSE(host.funIsStopRecording(nullptr));
    EXPECT_FALSE(host.funIsStopRecording(&none));
    EXPECT_TRUE(host.recordStopped().has_value()) << "the stop report survived the refused calls";
    EXPECT_FALSE(host.funGetError(nullptr));
    EXPECT_FALSE(host.funGetError(&shortText));
    EXPECT_EQ(shortText, std::vector<std::uint8_t>(ErrorTextBytes - 1, 0x55)) << "a refused array is left alone";
    const auto text = host.error();
    ASSERT_TRUE(text.has_value()) << "the error text survived the refused calls";
    EXPECT_FALSE(text->empty());
    EXPECT_FALSE(host.error().has_value()) << "reported once";

    std::vector<std::uint8_t> shortBlock(BlockBytes - 1, 0);
    EXPECT_FALSE(host.getBuffer(nullptr));
    EXPECT_FALSE(host.getBuffer(&shortBlock));
    EXPECT_FALSE(host.funGetTimeRecording(nullptr));
    EXPECT_FALSE(host.funGetTimePlaying(&none));
    EXPECT_FALSE(host.funIsStopPlaying(nullptr));
}

struct PieceCase {
    const char* name;
    std::size_t arrayBytes;
    bool nullArray;
    jint length;
};

class SetBufferArgumentsTest : public HostCallsTest, public ::testing::WithParamInterface<PieceCase> {};

// While a stream plays, pieces whose array and length do not fit are refused, and the
// stream goes on taking good pieces.
TEST_P(SetBufferArgumentsTest, RefusesAPieceThatDoesNotFitItsArray) {
    ASSERT_TRUE(host.newJavaClass16k());
    ASSERT_TRUE(host.playBuffer());
    const std::vector<std::uint8_t> good(30, 0);
    ASSERT_TRUE(nativeaudio::testing::eventually([&] { return host.setBuffer(good, false); }))
        << "pieces are taken once the playback runs";
    const PieceCase& piece = GetParam();
    const std::vector<std::uint8_t> frames(piece.arrayBytes, 0);
    EXPECT_FALSE(host.setBuffer(piece.nullArray ? nullptr : &frames, piece.length, false));
    EXPECT_TRUE(host.setBuffer(good, false)) << "the next good piece is taken";
    EXPECT_TRUE(host.stop());
}

INSTANTIATE_TEST_SUITE_P(Pieces, SetBufferArgumentsTest,
                         ::testing::Values(PieceCase{"NullArray", 0, true, 30},
                                           PieceCase{"LengthBeyondTheArray", 30, false, 60},
                                           PieceCase{"NegativeLength", 30, false, -30},
                                           PieceCase{"MoreThanTenFrames", 330, false, 330},
                                           PieceCase{"HugeLength", 30, false, 0x7fffffff}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Run as its own test with the sound system's client library hidden (see CMakeLists.txt).
TEST(NoSoundSystem, NewJavaClass16kThrowsTheNoMixerText) {
    if (std::getenv("NATIVEAUDIO_NO_SOUND_SYSTEM") == nullptr) {
        GTEST_SKIP() << "runs with the sound system hidden";
    }
    NativeAudioHost host(testing::libraryUnderTest());
    EXPECT_FALSE(host.newJavaClass16k());
    ASSERT_TRUE(host.lastException().has_value());
    EXPECT_EQ(host.lastException()->className, "java/lang/IllegalStateException");
    EXPECT_EQ(host.lastException()->message, u"Отсутствуют микшеры!");
    EXPECT_FALSE(host.recordBuffer()) << "no controller came into being";
    EXPECT_FALSE(host.lastException().has_value());
    EXPECT_TRUE(host.deleteJavaClass16k());
    EXPECT_EQ(host.takeFaults(), std::vector<std::string>{});
}

}  // namespace
}  // namespace nativeaudio::jnihost
