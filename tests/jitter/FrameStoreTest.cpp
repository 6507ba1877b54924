// The frame store: where each frame goes (held, duplicate, late, no room) across the 16-bit
// wrap of sequence numbers, before and after playout starts, and what playout takes.

#include "jitter/FrameStore.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace nativeaudio::jitter {
namespace {

// One row of the table: the store is built by puts and played turns, then one more put must give
// the expected outcome.
struct PutCase {
    const char* name;
    std::vector<std::uint16_t> before;  // put before playout starts
    int played;                         // frames then played (or skipped when missing); -1: not started
    std::uint16_t sequence;             // the frame put last
    StoreOutcome expected;
};

// Sequences go through unwrap of the store the frame goes into, so the 16-bit number carries on
// past the wrap. The bytes hold the low byte of the sequence, so playout order can be read from
// bytes[0], as 65535 gives 0xff.
StoredFrame frameOf(const FrameStore& store, std::uint16_t sequence) {
    StoredFrame frame;
    frame.sequence = store.unwrap(sequence);
    frame.timestamp = frame.sequence * FrameSamples;
    frame.bytes.fill(static_cast<std::uint8_t>(sequence));
    return frame;
}

TEST(FrameStore, PutsEachFrameWhereItBelongs) {
    const std::vector<PutCase> cases = {
        {"in order", {10, 11}, 0, 12, StoreOutcome::Stored},
        {"again while held", {10, 11}, 0, 11, StoreOutcome::Duplicate},
        {"again after played", {10, 11}, 2, 10, StoreOutcome::Duplicate},
        {"after its turn, never seen", {10, 12}, 3, 11, StoreOutcome::Late},
        {"earlier before playout starts", {10, 11}, -1, 8, StoreOutcome::Stored},
        {"earlier after playout starts", {10, 11}, 0, 8, StoreOutcome::Late},
        {"too early for the room before playout starts",
         {10},
         -1,
         static_cast<std::uint16_t>(10 - StoreFrames),
         StoreOutcome::Overflow},
        {"across the wrap", {65534, 65535}, 0, 0, StoreOutcome::Stored},
        {"before the wrap, after its turn", {65535, 1}, 3, 0, StoreOutcome::Late},
        {"last room ahead", {10}, 0, 10 + StoreFrames - 1, StoreOutcome::Stored},
        {"no room ahead", {10}, 0, 10 + StoreFrames, StoreOutcome::Overflow},
        {"far behind, turn long past", {10}, 1, static_cast<std::uint16_t>(10 - StoreFrames), StoreOutcome::Late},
    };
    // Each case gets a fresh store, so no case sees another's frames.
    for (const PutCase& c : cases) {
        FrameStore store;
        for (const std::uint16_t sequence : c.before) {
            ASSERT_EQ(store.put(frameOf(store, sequence)), StoreOutcome::Stored) << c.name;
        }
        if (c.played >= 0) {
            store.startPlayout();
        }
        // Each turn takes the held frame or skips the missing one. With 10 and 12 held, three
        // turns play 10, skip 11 and play 12, so a later 11 is Late.
        for (int i = 0; i < c.played; ++i) {
            StoredFrame taken;
            if (!store.takeNext(taken)) {
                store.skipNext();
            }
        }
        EXPECT_EQ(store.put(frameOf(store, c.sequence)), c.expected) << c.name;
    }
}

TEST(FrameStore, PlayoutTakesFramesInSequenceOrderAcrossTheWrap) {
    FrameStore store;
    // The frames are put out of order across the wrap, and 65535 must count as earlier than 0 and
    // 1.
    for (const std::uint16_t sequence : {std::uint16_t{1}, std::uint16_t{65535}, std::uint16_t{0}}) {
        store.put(frameOf(store, sequence));
    }
    StoredFrame earliest;
    ASSERT_TRUE(store.peekEarliest(earliest));
    EXPECT_EQ(static_cast<std::uint16_t>(earliest.sequence), 65535);
    store.startPlayout();
    std::vector<std::uint8_t> order;
    StoredFrame frame;
    while (store.takeNext(frame)) {
        order.push_back(frame.bytes[0]);
    }
    EXPECT_EQ(order, (std::vector<std::uint8_t>{0xff, 0, 1}));
    EXPECT_TRUE(store.empty());
}

TEST(FrameStore, AGapIsSkippedAndTheSpanCountsIt) {
    FrameStore store;
    store.put(frameOf(store, 5));
    store.put(frameOf(store, 8));
    store.startPlayout();
    // Sequences 5 to 8 span four frames, the missing 6 and 7 included.
    EXPECT_EQ(store.heldSpanFrames(), 4);
    StoredFrame frame;
    ASSERT_TRUE(store.takeNext(frame));
    // After 5 is taken, 6 is not held. Two skips pass 6 and 7, and once 8 is taken nothing is
    // spanned.
    EXPECT_FALSE(store.holdsNext());
    store.skipNext();
    store.skipNext();
    ASSERT_TRUE(store.takeNext(frame));
    EXPECT_EQ(frame.sequence, 8);
    EXPECT_EQ(store.heldSpanFrames(), 0);
}

}  // namespace
}  // namespace nativeaudio::jitter
