// Fuzz target: the play path as a producer and the playback engine drive it.
// The input is a script of steps: push a piece (any length, including ones the
// queue must refuse, with or without the end mark), take a block, or restart
// the stream. Every block handed over must be whole frames within one slot,
// and nothing may fault.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "control/AudioController.h"
#include "platform/SimulatedSound.h"
#include "support/ControllerTestView.h"

namespace {

using namespace nativeaudio;

enum Step : std::uint8_t { Push, Pop, Flush, StepKinds };

// Lengths around the limits are tried more often than the rest.
std::int32_t pieceLength(std::uint8_t low, std::uint8_t high) {
    const int choice = high % 4;
    if (choice == 0) {
        return MaxPieceBytes - static_cast<std::int32_t>(low % 3);
    }
    if (choice == 1) {
        return static_cast<std::int32_t>(low % 8) * static_cast<std::int32_t>(codec::FrameBytes);
    }
    return static_cast<std::int32_t>((high << 8) | low) % (MaxPieceBytes + 40) - 8;
}

struct Harness {
    Harness() : sound(std::make_shared<platform::SimulatedSound>()), useSimulated(sound) {
        std::string error;
        controller = AudioController::create(error);
        if (!controller) {
            std::abort();
        }
    }
    std::shared_ptr<platform::SimulatedSound> sound;
    platform::ScopedSoundBackend useSimulated;
    std::unique_ptr<AudioController> controller;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Harness harness;
    PlayQueue& queue = inside(*harness.controller).playQueue();
    if (!queue.prepare(PlaySlotSamples)) {
        std::abort();
    }
    queue.reset();
    std::array<std::int16_t, PlaySlotSamples> block{};
    std::size_t offset = 0;
    while (offset + 3 <= size) {
        const std::uint8_t kind = data[offset] % StepKinds;
        const bool last = (data[offset] & 0x80) != 0;
        const std::int32_t length = pieceLength(data[offset + 1], data[offset + 2]);
        offset += 3;
        if (kind == Push) {
            const std::size_t available = size - offset;
            const bool fits = length >= 0 && static_cast<std::size_t>(length) <= available;
            // A piece reaching past the input is given as a null pointer, which must be refused.
            const std::uint8_t* bytes = fits ? data + offset : nullptr;
            const bool accepted = queue.pushBytes(bytes, length, last);
            if (accepted && (!fits || length > MaxPieceBytes)) {
                std::abort();
            }
            if (fits) {
                offset += static_cast<std::size_t>(length);
            }
        } else if (kind == Pop) {
            std::int16_t count = -1;
            bool endMark = false;
            const bool empty = queue.popBlock(block.data(), count, endMark);
            if (count < 0 || count > PlaySlotSamples || count % codec::FrameSamples != 0 || (empty && count != 0)) {
                std::abort();
            }
        } else {
            queue.flush();
        }
    }
    queue.finishOperation();
    return 0;
}
