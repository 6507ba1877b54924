/*
 * Tests the play queue through a simulated controller, with the test acting both as the producer
 * that pushes pieces and as the playback engine that pops blocks. Each case first prepares the
 * queue for one play slot and resets it. The helpers build a piece by encoding a seeded test
 * signal with a fresh codec. They check what is popped against a fresh decode of the same bytes,
 * so a lost, reordered or partial frame shows up as a sample mismatch. The cases cover piece
 * lengths, end marks, the pre-roll and the alternating pacing that follows it, a full ring, flush
 * restarts and the push-idle event.
 */
#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <vector>

#include "support/CoreTestSupport.h"
#include "support/ControllerTestView.h"

// The play queue on its own: pieces, pacing, buffering, end marks, restarts.

namespace nativeaudio {
namespace {

using platform::WaitResult;
using testing::testSignal;

// Held as int so lengths such as 3 * FrameBytes can be passed as int32 piece lengths without casts
// at every call.
constexpr int FrameBytes = static_cast<int>(codec::FrameBytes);

// One popBlock result. empty defaults to true like an empty pop, and samples holds only the count
// that popBlock reported.
struct Popped {
    bool empty = true;
    std::vector<std::int16_t> samples;
    bool last = false;
};

class PlayQueueTest : public testing::SimulatedControllerTest {
protected:
    void SetUp() override {
        SimulatedControllerTest::SetUp();
        // prepare sizes the slots for one play block, and reset starts each case from an empty,
        // buffering stream, which the pre-roll counts below rely on.
        ASSERT_TRUE(queue().prepare(PlaySlotSamples));
        queue().reset();
    }
    PlayQueue& queue() { return inside(*controller).playQueue(); }

    // `frames` encoded frames of a test signal.
    static std::vector<std::uint8_t> piece(int frames, std::uint32_t seed) {
        // Whole frames only; different seeds give different sound, so pieces can be told apart
        // after decoding.
        return testing::encodeWithFreshCodec(testSignal(static_cast<std::size_t>(frames) * codec::FrameSamples, seed));
    }

    bool push(const std::vector<std::uint8_t>& bytes, bool last = false) {
        return queue().pushBytes(bytes.data(), static_cast<std::int32_t>(bytes.size()), last);
    }

    Popped pop() {
        Popped popped;
        std::vector<std::int16_t> dst(PlaySlotSamples, 0x7777);
        std::int16_t count = -1;
        popped.empty = queue().popBlock(dst.data(), count, popped.last);
        // Clamping count at zero keeps the assign range valid if popBlock leaves the -1 untouched,
        // as it does for an empty queue.
        popped.samples.assign(dst.begin(), dst.begin() + std::max<std::int16_t>(count, 0));
        return popped;
    }

    void popAll() {
        // Drains until popBlock reports empty, so that the next push is judged by the pacing alone
        // and never by a full ring.
        while (!pop().empty) {
        }
    }
};

// A pushed byte length and the number of samples it must decode to.
struct PieceCase {
    std::int32_t length;
    std::size_t samples;
};

class PieceLengthTest : public PlayQueueTest, public ::testing::WithParamInterface<PieceCase> {};

TEST_P(PieceLengthTest, DecodesWholeFramesOnly) {
    const auto bytes = piece(10, 3);
    ASSERT_TRUE(queue().pushBytes(bytes.data(), GetParam().length, false));
    const Popped popped = pop();
    ASSERT_FALSE(popped.empty);
    // Only the leading whole frames are decoded: 290 bytes give 2160 samples, one frame fewer than
    // the 2400 that 300 bytes give, because the partial tail is dropped.
    const std::size_t frames = GetParam().samples / codec::FrameSamples;
    const std::vector<std::uint8_t> whole(bytes.begin(),
                                          bytes.begin() + static_cast<std::ptrdiff_t>(frames) * FrameBytes);
    EXPECT_EQ(popped.samples, testing::decodeWithFreshCodec(whole));
}

// 300 bytes is the whole ten-frame piece, and 30 bytes is a single frame.
INSTANTIATE_TEST_SUITE_P(Table, PieceLengthTest,
                         ::testing::Values(PieceCase{300, 2400}, PieceCase{290, 2160}, PieceCase{30, 240}));

// Lengths too short to hold one whole frame, zero included.
class NoWholeFrameTest : public PlayQueueTest, public ::testing::WithParamInterface<std::int32_t> {};

// Such a piece, not the last, is taken (a caller would offer a refused one
// again, for ever) and leaves the queue as it was: a full ring after it still
// hands over every piece in order, and the pacing does not count it.
TEST_P(NoWholeFrameTest, IsTakenAndLeavesTheQueueAsItWas) {
    const auto bytes = piece(1, 13);
    EXPECT_TRUE(queue().pushBytes(bytes.data(), GetParam(), false));
    EXPECT_TRUE(pop().empty);
    std::vector<std::vector<std::uint8_t>> pieces;
    // A sub-frame push follows each real piece; the ring must still fill after exactly QueueSlots
    // real pieces, so the sub-frame pushes take no slot.
    for (int i = 0; i < QueueSlots; ++i) {
        pieces.push_back(piece(1 + i % 3, 20 + static_cast<std::uint32_t>(i)));
        ASSERT_TRUE(push(pieces.back())) << "piece " << i;
        EXPECT_TRUE(queue().pushBytes(bytes.data(), GetParam(), false)) << "between pieces " << i;
    }
    EXPECT_FALSE(push(bytes)) << "the ring holds ten pieces: full";
    std::vector<std::uint8_t> stream;
    std::vector<std::int16_t> played;
    for (const auto& p : pieces) {
        stream.insert(stream.end(), p.begin(), p.end());
        const Popped popped = pop();
        ASSERT_FALSE(popped.empty);
        played.insert(played.end(), popped.samples.begin(), popped.samples.end());
    }
    // Drained, so the pushes below meet pacing only; the sub-frame attempts have not used up
    // pre-roll pieces.
    EXPECT_TRUE(pop().empty);
    EXPECT_EQ(played, testing::decodeWithFreshCodec(stream)) << "every piece, in order";
    EXPECT_TRUE(push(bytes)) << "the twelfth attempt is still part of the pre-roll";
    EXPECT_TRUE(push(bytes));
    EXPECT_FALSE(push(bytes)) << "the thirteenth ends it";
}

INSTANTIATE_TEST_SUITE_P(Table, NoWholeFrameTest, ::testing::Values(0, 1, 29));

class PieceOutOfRangeTest : public PlayQueueTest, public ::testing::WithParamInterface<std::int32_t> {};

// Each refused length must leave nothing queued and must not use up a pre-roll attempt.
TEST_P(PieceOutOfRangeTest, IsRefusedAndChangesNothing) {
    const auto bytes = piece(20, 4);
    EXPECT_FALSE(queue().pushBytes(bytes.data(), GetParam(), false));
    EXPECT_TRUE(pop().empty);
    // Not counted as an attempt: the pre-roll still takes twelve pieces.
    for (int i = 0; i < PrerollPieces; ++i) {
        // Draining after each push keeps the ring from filling, so each acceptance is due to the
        // pre-roll alone.
        EXPECT_TRUE(queue().pushBytes(bytes.data(), FrameBytes, false)) << "piece " << i;
        popAll();
    }
}

// 301 is one byte past the largest length that the table above accepts; the int16 minimum checks a
// large negative value.
INSTANTIATE_TEST_SUITE_P(Table, PieceOutOfRangeTest,
                         ::testing::Values(-1, -30, 301, 600, std::numeric_limits<std::int16_t>::min()));

// A last piece of zero length is still handed over: the first pop returns the sound without the
// mark, and the second returns no samples but the mark.
TEST_F(PlayQueueTest, EmptyLastPieceIsHandedOverWithItsMark) {
    const auto bytes = piece(10, 5);
    ASSERT_TRUE(push(bytes));
    ASSERT_TRUE(queue().pushBytes(bytes.data(), 0, true));
    EXPECT_FALSE(pop().last);
    const Popped end = pop();
    EXPECT_FALSE(end.empty);
    EXPECT_TRUE(end.samples.empty());
    EXPECT_TRUE(end.last);
}

// Runs once with a last piece that has sound and once with an empty one. After the mark, every
// push is refused with PieceAfterLastText whatever its length or mark, while the operation does
// not fail and the queued sound still plays out.
TEST_F(PlayQueueTest, PiecesAfterTheLastAreRefusedWithATextUntilTheStreamRestarts) {
    const auto bytes = piece(3, 14);
    for (const bool lastIsEmpty : {false, true}) {
        SCOPED_TRACE(lastIsEmpty ? "empty last piece" : "last piece with sound");
        queue().reset();
        ASSERT_TRUE(push(bytes));
        ASSERT_TRUE(queue().pushBytes(bytes.data(), lastIsEmpty ? 0 : FrameBytes, true));
        // Accepting the last piece itself raises no error.
        EXPECT_EQ(takeError(), std::nullopt);
        for (const std::int32_t length : {3 * FrameBytes, FrameBytes, 0}) {
            EXPECT_FALSE(queue().pushBytes(bytes.data(), length, false)) << length;
            EXPECT_FALSE(queue().pushBytes(bytes.data(), length, true)) << length;
            EXPECT_EQ(takeError(), std::string(PieceAfterLastText)) << length;
        }
        EXPECT_FALSE(inside(*controller).operation().hasFailed()) << "the playback goes on to its end";
        EXPECT_FALSE(pop().last);
        const Popped end = pop();
        EXPECT_TRUE(end.last);
        EXPECT_EQ(end.samples.size(), lastIsEmpty ? 0u : codec::FrameSamples);
        EXPECT_TRUE(pop().empty) << "nothing after the end mark";

        // The flush clears the after-last state, so pushes are accepted again.
        queue().flush();
        EXPECT_TRUE(push(bytes)) << "a restart begins a new stream";
        EXPECT_TRUE(push(bytes));
        popAll();
    }
}

// After a flush, a zero-length piece that is not last is accepted but leaves PlayStart clear; only
// a piece with sound signals it.
TEST_F(PlayQueueTest, RestartLetsAnEngineWaitingForItsFirstPieceBegin) {
    queue().flush();
    inside(*controller).signals().force(OperationTestView::Signal::PlayStart, false);
    EXPECT_TRUE(queue().pushBytes(piece(1, 15).data(), 0, false));
    EXPECT_FALSE(inside(*controller).signals().isSignalled(OperationTestView::Signal::PlayStart))
        << "nothing to play: the restart is still to come";
    ASSERT_TRUE(push(piece(3, 15), true));
    EXPECT_TRUE(inside(*controller).signals().isSignalled(OperationTestView::Signal::PlayStart));
    const Popped popped = pop();
    EXPECT_EQ(popped.samples, testing::decodeWithFreshCodec(piece(3, 15)));
    EXPECT_TRUE(popped.last);
}

// The empty queue returns true with count 0 and writes neither the mark nor any sample of dst.
TEST_F(PlayQueueTest, EmptyQueueHandsOverNothing) {
    std::vector<std::int16_t> dst(PlaySlotSamples, 0x1234);
    std::int16_t count = -1;
    bool last = true;
    EXPECT_TRUE(queue().popBlock(dst.data(), count, last));
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(last) << "the mark is left alone";
    EXPECT_EQ(dst.front(), 0x1234);
}

// A pop follows each attempt so the ring never fills. The expected pattern is twelve acceptances,
// then refusals and acceptances in turn.
TEST_F(PlayQueueTest, PrerollTakesTwelvePiecesThenPiecesAreAcceptedAndRefusedInTurn) {
    const auto bytes = piece(1, 6);
    std::vector<bool> accepted;
    std::vector<bool> startSignalled;
    for (int attempt = 1; attempt <= 20; ++attempt) {
        inside(*controller).signals().force(OperationTestView::Signal::PlayStart, false);
        accepted.push_back(push(bytes));
        startSignalled.push_back(inside(*controller).signals().isSignalled(OperationTestView::Signal::PlayStart));
        const bool handedOver = !pop().empty;
        EXPECT_EQ(handedOver, accepted.back()) << "a refused piece is not stored, attempt " << attempt;
    }
    const std::vector<bool> expected = {true, true, true,  true, true,  true, true,  true, true,  true,
                                        true, true, false, true, false, true, false, true, false, true};
    EXPECT_EQ(accepted, expected);
    std::vector<bool> expectedStarts(20, false);
    // PlayStart is cleared before each attempt, so each entry shows whether that very push
    // signalled it.
    std::fill(expectedStarts.begin(), expectedStarts.begin() + PrerollPieces, true);
    EXPECT_EQ(startSignalled, expectedStarts) << "only pre-roll pieces let the engine start";
}

// A push that finds all QueueSlots slots full is refused without counting as an attempt, ends
// buffering and clears PlayRoom, which is forced on just before so the clearing can be seen.
TEST_F(PlayQueueTest, FullQueueRefusesWithoutCountingAndEndsBuffering) {
    const auto bytes = piece(1, 7);
    EXPECT_TRUE(queue().isBuffering());
    for (int i = 0; i < QueueSlots; ++i) {
        ASSERT_TRUE(push(bytes));
    }
    EXPECT_TRUE(queue().isBuffering());
    inside(*controller).signals().force(OperationTestView::Signal::PlayRoom, true);
    EXPECT_FALSE(push(bytes));
    EXPECT_FALSE(queue().isBuffering());
    EXPECT_FALSE(inside(*controller).signals().isSignalled(OperationTestView::Signal::PlayRoom));

    // Attempts 11 and 12 are still part of the pre-roll; 13 is refused.
    ASSERT_FALSE(pop().empty);
    EXPECT_TRUE(inside(*controller).signals().isSignalled(OperationTestView::Signal::PlayRoom)) << "a pop makes room";
    EXPECT_TRUE(push(bytes));
    ASSERT_FALSE(pop().empty);
    EXPECT_TRUE(push(bytes));
    ASSERT_FALSE(pop().empty);
    EXPECT_FALSE(push(bytes));

    // reset returns the queue to buffering.
    queue().reset();
    EXPECT_TRUE(queue().isBuffering());
}

// Pushes a, b and c, pops a, and sets a time. The flush must drop b and c, and the next push of c
// must restart with time zero and a fresh decoder.
TEST_F(PlayQueueTest, FlushDiscardsQueuedSoundAndTheNextPieceRestartsTheStream) {
    const auto a = piece(10, 8);
    const auto b = piece(10, 9);
    const auto c = piece(10, 10);
    ASSERT_TRUE(push(a));
    ASSERT_TRUE(push(b));
    ASSERT_TRUE(push(c));
    ASSERT_FALSE(pop().empty);
    // Gives the queue a time to report, so that the zero after the restart is a real reset.
    queue().updateTime(3);
    double seconds = -1.0;
    ASSERT_TRUE(queue().takeTime(&seconds));

    EXPECT_TRUE(queue().flush());
    EXPECT_TRUE(pop().empty) << "nothing queued before the flush is played";

    ASSERT_TRUE(push(c));
    ASSERT_TRUE(queue().takeTime(&seconds));
    EXPECT_EQ(seconds, 0.0);
    const Popped restarted = pop();
    ASSERT_FALSE(restarted.empty);
    EXPECT_EQ(restarted.samples, testing::decodeWithFreshCodec(c)) << "a fresh decoder";
    EXPECT_TRUE(pop().empty) << "b and the first c are gone";
}

// Fourteen drained attempts run past the pre-roll into pacing, where the fifteenth would be
// refused; the flush makes it a restart instead.
TEST_F(PlayQueueTest, RestartIgnoresThePacingPhase) {
    const auto bytes = piece(1, 11);
    for (int attempt = 1; attempt <= 14; ++attempt) {
        push(bytes);
        popAll();
    }
    // Attempt 15 would be refused for pacing; after a flush it restarts the stream.
    queue().flush();
    EXPECT_TRUE(push(bytes));
}

// Each outcome, whether accepted, refused as full, out of range, a restart or refused by pacing,
// must leave the push-idle event signalled when checked with a zero wait.
TEST_F(PlayQueueTest, NoPushLeavesThePushIdleEventUnsignalled) {
    const auto bytes = piece(10, 12);
    const auto pushIsIdleAfter = [&](std::int32_t length) {
        queue().pushBytes(bytes.data(), length, false);
        return queue().pushIdleEvent.wait(0) == WaitResult::Signalled;
    };
    for (int i = 0; i < QueueSlots; ++i) {
        EXPECT_TRUE(pushIsIdleAfter(FrameBytes)) << "accepted";
    }
    EXPECT_TRUE(pushIsIdleAfter(FrameBytes)) << "full";
    EXPECT_TRUE(pushIsIdleAfter(-1)) << "out of range";
    queue().flush();
    EXPECT_TRUE(pushIsIdleAfter(FrameBytes)) << "restart";
    popAll();
    for (int i = 0; i < PrerollPieces; ++i) {
        // These pre-roll pushes are not checked; they only bring the next push into the paced
        // phase.
        pushIsIdleAfter(FrameBytes);
        popAll();
    }
    EXPECT_TRUE(pushIsIdleAfter(FrameBytes)) << "paced";
}

}  // namespace
}  // namespace nativeaudio
