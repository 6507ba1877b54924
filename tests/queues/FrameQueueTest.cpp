/*
 * Tests of behaviour that the record and play queues share, run against the queues inside the
 * controller that SimulatedControllerTest builds. Each test prepares a queue, feeds it blocks, a
 * block count or errors, and reads results back through takeTime, takeStopped, takeError or
 * popFrames. Table-driven cases cover the block-to-seconds conversion and the cutting of long
 * UTF-8 error texts. ScopedAllocationFailure checks both a prepare that runs out of memory and a
 * second prepare that must not allocate at all.
 */
#include <gtest/gtest.h>

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "platform/DeviceMemory.h"
#include "support/CoreTestSupport.h"
#include "support/ControllerTestView.h"

// What both queues share: progress time, once-only reports, error texts and
// the re-arming of the ring by prepare.

namespace nativeaudio {
namespace {

using testing::SimulatedControllerTest;
using testing::testSignal;

class FrameQueueTest : public SimulatedControllerTest {
protected:
    // Most tests use the record queue; the play queue is fetched directly where it is needed.
    RecordQueue& queue() { return inside(*controller).recordQueue(); }

    void pushBlocks(std::size_t count, std::uint32_t seed) {
        // One signal of count * RecordBlockSamples samples is cut into consecutive blocks, so a
        // given seed always pushes the same blocks.
        const auto pcm = testSignal(count * RecordBlockSamples, seed);
        for (std::size_t i = 0; i < count; ++i) {
            queue().pushBlock(&pcm[i * RecordBlockSamples]);
        }
    }
};

struct TimeCase {
    std::int32_t blocks;
    int blockSize;
    double seconds;
};

class ProgressTimeTest : public FrameQueueTest, public ::testing::WithParamInterface<TimeCase> {};

TEST_P(ProgressTimeTest, CountsBlocksCutDownToHundredths) {
    const TimeCase c = GetParam();
    // A block size of PlaySlotSamples selects the play queue; any other size selects the record
    // queue.
    FrameQueue& target = c.blockSize == PlaySlotSamples ? static_cast<FrameQueue&>(inside(*controller).playQueue())
                                                        : static_cast<FrameQueue&>(inside(*controller).recordQueue());
    ASSERT_TRUE(target.prepare(c.blockSize));
    target.updateTime(c.blocks);
    double seconds = -1.0;
    ASSERT_TRUE(target.takeTime(&seconds));
    EXPECT_DOUBLE_EQ(seconds, c.seconds);
}

// Rows truncate rather than round. Since 100 record blocks make 4.50 s, 3 blocks make 0.135 s and
// expect 0.13, and 2 blocks expect 0.09.
INSTANTIATE_TEST_SUITE_P(Table, ProgressTimeTest,
                         ::testing::Values(TimeCase{0, RecordBlockSamples, 0.0}, TimeCase{0, PlaySlotSamples, 0.0},
                                           TimeCase{1, RecordBlockSamples, 0.04}, TimeCase{2, RecordBlockSamples, 0.09},
                                           TimeCase{3, RecordBlockSamples, 0.13},
                                           TimeCase{10, RecordBlockSamples, 0.45},
                                           TimeCase{100, RecordBlockSamples, 4.50}, TimeCase{1, PlaySlotSamples, 0.15},
                                           TimeCase{7, PlaySlotSamples, 1.05}));

TEST_F(FrameQueueTest, TimeIsReportedOnceAfterPrepare) {
    ASSERT_TRUE(queue().prepare(RecordBlockSamples));
    double seconds = -1.0;
    // Right after prepare, a time of 0 is waiting to be taken exactly once.
    ASSERT_TRUE(queue().takeTime(&seconds));
    EXPECT_EQ(seconds, 0.0);
    seconds = -1.0;
    EXPECT_FALSE(queue().takeTime(&seconds));
    EXPECT_EQ(seconds, -1.0) << "a report without news leaves the output alone";
}

TEST_F(FrameQueueTest, StopIsReportedOnceAfterTheOperationEnded) {
    ASSERT_TRUE(queue().prepare(RecordBlockSamples));
    double seconds = -1.0;
    // No stop is reported until finishOperation has run.
    EXPECT_FALSE(queue().takeStopped(&seconds));
    queue().updateTime(4);
    queue().finishOperation();
    ASSERT_TRUE(queue().takeStopped(&seconds));
    // The stop carries the last updated time: 4 blocks at the 0.045 s the table implies make 0.18
    // s.
    EXPECT_DOUBLE_EQ(seconds, 0.18);
    EXPECT_FALSE(queue().takeStopped(&seconds));
}

TEST_F(FrameQueueTest, PrepareAgainKeepsBuffersAndCodecButEmptiesTheRing) {
    const auto pcm = testSignal(2 * RecordBlockSamples, 7);
    ASSERT_TRUE(queue().prepare(RecordBlockSamples));
    queue().pushBlock(&pcm[0]);
    std::uint8_t first[RecordBlockBytes];
    ASSERT_TRUE(queue().popFrames(first));
    // Leaves three blocks in the ring, which the second prepare must throw away.
    pushBlocks(3, 8);

    {
        // Nothing may be allocated: the slots and the codec are reused.
        platform::ScopedAllocationFailure noMemory(0);
        ASSERT_TRUE(queue().prepare(RecordBlockSamples));
    }
    std::uint8_t out[RecordBlockBytes];
    EXPECT_FALSE(queue().popFrames(out)) << "the ring is empty again";

    // The encoder goes on from where it was: the second block comes out as the
    // second block of one stream.
    queue().pushBlock(&pcm[RecordBlockSamples]);
    ASSERT_TRUE(queue().popFrames(out));
    const auto stream = testing::encodeWithFreshCodec(pcm);
    // Compares against the second block's bytes of a fresh encoding of both blocks in one stream.
    EXPECT_TRUE(std::equal(out, out + RecordBlockBytes, stream.begin() + RecordBlockBytes));
}

TEST_F(FrameQueueTest, ReleasedQueueRefusesToEncodeAndDecode) {
    ASSERT_TRUE(queue().prepare(RecordBlockSamples));
    pushBlocks(1, 3);
    queue().release();
    // A second release must do no harm.
    queue().release();
    std::uint8_t out[RecordBlockBytes];
    EXPECT_FALSE(queue().popFrames(out));

    PlayQueue& play = inside(*controller).playQueue();
    ASSERT_TRUE(play.prepare(PlaySlotSamples));
    // The play queue is reset and released after prepare; after that, pushBytes must refuse even a
    // zeroed frame.
    play.reset();
    play.release();
    const std::uint8_t frame[codec::FrameBytes] = {};
    EXPECT_FALSE(play.pushBytes(frame, sizeof frame, false));
}

TEST_F(FrameQueueTest, MissingMemoryIsReportedAndRefusesTransfers) {
    {
        platform::ScopedAllocationFailure noMemory(3);
        // A prepare that runs out of memory must fail, mark the operation failed and leave
        // MemoryErrorText to be taken.
        EXPECT_FALSE(queue().prepare(RecordBlockSamples));
    }
    EXPECT_TRUE(inside(*controller).operation().hasFailed());
    EXPECT_EQ(takeError(), MemoryErrorText);
    std::uint8_t out[RecordBlockBytes];
    EXPECT_FALSE(queue().popFrames(out));
}

TEST_F(FrameQueueTest, ErrorIsReportedOnceAndTheNewestWins) {
    ASSERT_TRUE(queue().prepare(RecordBlockSamples));
    EXPECT_EQ(takeError(), std::nullopt);

    queue().setError("first");
    EXPECT_TRUE(inside(*controller).operation().hasFailed());
    EXPECT_EQ(takeError(), "first");
    // Each error is taken only once.
    EXPECT_EQ(takeError(), std::nullopt);

    queue().setError("older");
    // An error that has not been reported is replaced by a newer one; only the newest is taken.
    queue().setError("newer");
    EXPECT_EQ(takeError(), "newer");
    EXPECT_EQ(takeError(), std::nullopt);
}

// The kind travels with its text: a newer error replaces both, a text without a kind
// reports none, and a device code keeps its number.
TEST_F(FrameQueueTest, ErrorKindComesWithItsText) {
    ASSERT_TRUE(queue().prepare(RecordBlockSamples));
    char text[ErrorTextSize];
    ErrorKind kind;

    queue().setError("no file", {ErrorSource::File, 2});
    // A device error replaces the file error, kind and text together. Its text is the sound error
    // text for its code.
    queue().setDeviceError(platform::toResult(platform::SoundError::ServerLost));
    ASSERT_TRUE(queue().takeError(text, kind));
    EXPECT_EQ(kind.source, ErrorSource::Sound);
    EXPECT_EQ(kind.code, platform::toResult(platform::SoundError::ServerLost));
    EXPECT_EQ(std::string(text), platform::soundErrorText(kind.code));

    // setError without a kind reports ErrorSource::Unknown.
    queue().setError("plain");
    ASSERT_TRUE(queue().takeError(text, kind));
    EXPECT_EQ(kind.source, ErrorSource::Unknown);
    EXPECT_EQ(std::string(text), "plain");
    EXPECT_FALSE(queue().takeError(text, kind));
}

TEST_F(FrameQueueTest, PrepareForgetsAnUnreportedError) {
    ASSERT_TRUE(queue().prepare(RecordBlockSamples));
    queue().setError("from the last operation");
    // A second prepare drops the error left from the previous operation.
    ASSERT_TRUE(queue().prepare(RecordBlockSamples));
    EXPECT_EQ(takeError(), std::nullopt);
}

struct CutCase {
    std::string text;
    std::size_t keptBytes;
};

class ErrorTextCutTest : public FrameQueueTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(ErrorTextCutTest, LongTextsAreCutAtACharacterBoundary) {
    const CutCase c = GetParam();
    // No prepare is needed: setError and the report work on a fresh queue.
    queue().setError(c.text);
    const auto reported = takeError();
    ASSERT_TRUE(reported);
    EXPECT_EQ(*reported, c.text.substr(0, c.keptBytes));
}

const std::string Ascii255(255, 'a');

INSTANTIATE_TEST_SUITE_P(Table, ErrorTextCutTest,
                         ::testing::Values(CutCase{std::string(256, 'x'), 256}, CutCase{std::string(400, 'x'), 256},
                                           // A two-byte character that would end at byte 257 is left out whole.
                                           CutCase{Ascii255 + "\xC3\xA9" + "tail", 255},
                                           // A three-byte character ending exactly at byte 256 stays.
                                           CutCase{std::string(253, 'a') + "\xE2\x82\xAC" + "tail", 256},
                                           // Cyrillic text (two bytes a letter) keeps whole letters only.
                                           CutCase{[] {
                                                       // One ASCII byte first puts the two-byte letters at
                                                       // odd ends. 1 + 2*127 = 255 bytes fits, while a
                                                       // 128th letter would end at byte 257, so 255 bytes
                                                       // are kept.
                                                       std::string s = "x";
                                                       for (int i = 0; i < 200; ++i)
                                                           s += "\xD0\xB6";
                                                       return s;
                                                   }(),
                                                   255}));

// `prefix` followed by `piece` `times` times.
std::string repeated(std::string_view piece, int times, std::string_view prefix = {}) {
    std::string text(prefix);
    for (int i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

// The queue keeps 256 characters however many bytes they take in UTF-8, so that
// a caller converting them to a code page of one byte a letter still has 256;
// a buffer of 257 bytes gets whole characters only.
TEST_F(FrameQueueTest, ErrorTextKeeps256CharactersForCallersThatCutAfterConverting) {
    struct Case {
        const char* name;
        std::string text;
        std::string whole;
    };
    const std::string letter = "\xD0\xB6";        // two bytes
    const std::string clef = "\xF0\x9D\x84\x9E";  // four bytes
    // 256 Cyrillic letters are 512 bytes. "a" plus 255 four-byte clefs is 256 characters, or 1021
    // bytes; both must survive whole in storage sized ErrorTextStorageBytes.
    for (const Case& c : {Case{"Cyrillic", repeated(letter, 300), repeated(letter, 256)},
                          Case{"beyond the BMP", repeated(clef, 300, "a"), repeated(clef, 255, "a")},
                          Case{"ASCII", std::string(300, 'x'), std::string(256, 'x')}}) {
        SCOPED_TRACE(c.name);
        std::array<char, ErrorTextStorageBytes> whole{};
        ErrorKind kind;
        queue().setError(c.text);
        ASSERT_TRUE(queue().takeError(std::span<char>(whole), kind));
        EXPECT_EQ(std::string(whole.data()), c.whole);
        std::array<char, ErrorTextSize> cut{};
        // setError is called again before each take, because every take uses up the report.
        queue().setError(c.text);
        ASSERT_TRUE(queue().takeError(cut.data()));
        // The char* overload cuts to MaxErrorTextLength bytes at a character boundary, and the
        // expected text comes from the same cut applied to the whole text.
        EXPECT_EQ(std::string(cut.data()), std::string(cutAtCharacterBoundary(c.whole, MaxErrorTextLength)));
        std::array<char, 3> tiny{};
        queue().setError(c.text);
        ASSERT_TRUE(queue().takeError(std::span<char>(tiny), kind));
        // Three bytes leave room for two plus the terminator. That gives one Cyrillic letter, "xx"
        // for ASCII, and only "a" for the clef case, since no four-byte character fits.
        EXPECT_EQ(std::string(tiny.data()), std::string(cutAtCharacterBoundary(c.whole, tiny.size() - 1)));
    }
}

}  // namespace
}  // namespace nativeaudio
