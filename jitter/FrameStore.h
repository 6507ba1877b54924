#pragma once
// The frames received and not yet played, by sequence number, and the playout position: the
// sequence number of the next frame to play. A frame is held from its arrival until its turn;
// one that comes again is a duplicate, one that comes after its turn is late, one too far
// ahead of the playout position has no room. Fixed memory; not thread-safe by itself.

#include <array>
#include <cstdint>

#include "jitter/JitterConstants.h"

namespace nativeaudio::jitter {

enum class StoreOutcome { Stored, Duplicate, Late, Overflow };

struct StoredFrame {
    std::int64_t sequence = 0;
    std::int64_t timestamp = 0;  // sender's, in samples
    std::array<std::uint8_t, FrameBytes> bytes{};
};

class FrameStore {
public:
    FrameStore() noexcept { clear(); }

    // Forgets every frame and the playout position.
    void clear() noexcept;

    // The 64-bit sequence number of a received 16-bit one: the nearest to the playout position.
    [[nodiscard]] std::int64_t unwrap(std::uint16_t sequence) const noexcept;

    // Holds a frame until its turn, or says why it is dropped.
    StoreOutcome put(const StoredFrame& frame) noexcept;

    // Until playout starts, the position follows the earliest frame received; from then on
    // it only moves forward.
    void startPlayout() noexcept { started_ = true; }
    [[nodiscard]] bool playoutStarted() const noexcept { return started_; }
    [[nodiscard]] bool empty() const noexcept { return waiting_ == 0; }
    [[nodiscard]] std::int64_t nextSequence() const noexcept { return next_; }

    // Whether the frame whose turn it is has come.
    [[nodiscard]] bool holdsNext() const noexcept;

    // Takes the frame whose turn it is and moves on; false when it is not here.
    bool takeNext(StoredFrame& frame) noexcept;

    // Moves past the frame whose turn it is without it (it is concealed).
    void skipNext() noexcept;

    // The earliest frame held, at or after the playout position; false when none is.
    bool peekEarliest(StoredFrame& frame) const noexcept;

    // Frames from the one whose turn it is to the newest held, gaps included; 0 when none is held.
    [[nodiscard]] std::int64_t heldSpanFrames() const noexcept;

private:
    enum class SlotState : std::uint8_t { Empty, Waiting, Played, Skipped };
    struct Slot {
        StoredFrame frame;
        SlotState state = SlotState::Empty;
    };
    static constexpr std::int64_t SlotMask = StoreFrames - 1;

    [[nodiscard]] Slot& slotOf(std::int64_t sequence) noexcept { return slots_[sequence & SlotMask]; }
    [[nodiscard]] const Slot& slotOf(std::int64_t sequence) const noexcept { return slots_[sequence & SlotMask]; }
    // Why a frame before the playout position is dropped: it came before, or it is late.
    [[nodiscard]] StoreOutcome outcomeOfPast(std::int64_t sequence) const noexcept;
    void markPassed(SlotState state) noexcept;

    std::array<Slot, StoreFrames> slots_{};
    std::int64_t next_ = 0;
    std::int64_t newest_ = 0;
    int waiting_ = 0;
    bool anchored_ = false;
    bool started_ = false;
};

}  // namespace nativeaudio::jitter
