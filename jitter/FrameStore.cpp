/*
 * Keeps frames in a ring of slots indexed by sequence & SlotMask, so sequences StoreFrames apart
 * share a slot; each slot records which sequence last used it, and every state check pairs the
 * state with that sequence. next_ is the playout position, newest_ the highest sequence held or
 * passed, and waiting_ the count of Waiting slots. put anchors the position on the first frame
 * and, until startPlayout, lets earlier frames move it back. Only takeNext and skipNext, through
 * markPassed, move it forward.
 */
#include "jitter/FrameStore.h"

#include <algorithm>

#include "jitter/SequenceNumbers.h"

namespace nativeaudio::jitter {

void FrameStore::clear() noexcept {
    slots_.fill(Slot{});
    next_ = 0;
    newest_ = 0;
    waiting_ = 0;
    // Unanchored, the next put takes its frame's sequence as the playout position.
    anchored_ = false;
    started_ = false;
}

std::int64_t FrameStore::unwrap(std::uint16_t sequence) const noexcept {
    // Before the first frame there is no position to unwrap against, so the raw 16-bit value
    // becomes the anchor.
    return anchored_ ? unwrapSequence(sequence, next_) : sequence;
}

StoreOutcome FrameStore::outcomeOfPast(std::int64_t sequence) const noexcept {
    const Slot& slot = slotOf(sequence);
    // A slot left Skipped, or reused by another sequence, makes the copy late. For example, with
    // next_ 100, frame 98 whose slot still says Played for 98 is a duplicate, and one whose slot
    // says Skipped is late.
    const bool seen =
        slot.frame.sequence == sequence && (slot.state == SlotState::Played || slot.state == SlotState::Waiting);
    return seen && next_ - sequence < StoreFrames ? StoreOutcome::Duplicate : StoreOutcome::Late;
}

StoreOutcome FrameStore::put(const StoredFrame& frame) noexcept {
    const std::int64_t sequence = frame.sequence;
    if (!anchored_) {
        anchored_ = true;
        next_ = sequence;
        newest_ = sequence;
    }
    if (sequence < next_) {
        // Before playout starts an earlier frame moves the start back, while all fit.
        if (started_ || newest_ - sequence >= StoreFrames) {
            return started_ ? outcomeOfPast(sequence) : StoreOutcome::Overflow;
        }
        next_ = sequence;
    }
    // Keeps every Waiting frame within StoreFrames of next_, so no two held frames share a slot.
    if (sequence - next_ >= StoreFrames) {
        return StoreOutcome::Overflow;
    }
    Slot& slot = slotOf(sequence);
    // A slot left Played or Skipped by an older sequence is simply overwritten.
    if (slot.state == SlotState::Waiting && slot.frame.sequence == sequence) {
        return StoreOutcome::Duplicate;
    }
    slot.frame = frame;
    slot.state = SlotState::Waiting;
    ++waiting_;
    newest_ = std::max(newest_, sequence);
    return StoreOutcome::Stored;
}

void FrameStore::markPassed(SlotState state) noexcept {
    Slot& slot = slotOf(next_);
    // Stamps the slot with the passed sequence, so that a later copy is judged by outcomeOfPast:
    // Played makes it a duplicate, Skipped makes it late.
    if (slot.frame.sequence != next_ || slot.state != SlotState::Waiting) {
        slot.frame.sequence = next_;
    }
    slot.state = state;
    ++next_;
    // Skipping past the newest frame still keeps newest_ at least at the last passed sequence.
    newest_ = std::max(newest_, next_ - 1);
}

bool FrameStore::holdsNext() const noexcept {
    const Slot& slot = slotOf(next_);
    return slot.state == SlotState::Waiting && slot.frame.sequence == next_;
}

bool FrameStore::takeNext(StoredFrame& frame) noexcept {
    if (!holdsNext()) {
        return false;
    }
    const Slot& slot = slotOf(next_);
    frame = slot.frame;
    --waiting_;
    markPassed(SlotState::Played);
    return true;
}

void FrameStore::skipNext() noexcept {
    const Slot& slot = slotOf(next_);
    if (slot.state == SlotState::Waiting && slot.frame.sequence == next_) {
        --waiting_;
    }
    markPassed(SlotState::Skipped);
}

bool FrameStore::peekEarliest(StoredFrame& frame) const noexcept {
    if (waiting_ == 0) {
        return false;
    }
    // At most the held span is scanned, since waiting_ > 0 means some Waiting slot lies between
    // next_ and newest_.
    for (std::int64_t sequence = next_; sequence <= newest_; ++sequence) {
        const Slot& slot = slotOf(sequence);
        if (slot.state == SlotState::Waiting && slot.frame.sequence == sequence) {
            frame = slot.frame;
            return true;
        }
    }
    return false;
}

std::int64_t FrameStore::heldSpanFrames() const noexcept {
    // Example: next_ 10 and newest_ 14 with only 10 and 14 held gives 5.
    return waiting_ == 0 ? 0 : newest_ - next_ + 1;
}

}  // namespace nativeaudio::jitter
