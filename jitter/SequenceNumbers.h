#pragma once
// Sequence numbers (16 bits) and sender timestamps (32 bits) wrap around; the buffer counts
// both on 64 bits. A wrapped value is taken as the one nearest to a reference already known.

#include <cstdint>

namespace nativeaudio::jitter {

// The 64-bit sequence number nearest to `reference` whose low 16 bits are `sequence`.
[[nodiscard]] inline std::int64_t unwrapSequence(std::uint16_t sequence, std::int64_t reference) noexcept {
    const auto step =
        static_cast<std::int16_t>(static_cast<std::uint16_t>(sequence - static_cast<std::uint16_t>(reference)));
    return reference + step;
}

// The 64-bit timestamp nearest to `reference` whose low 32 bits are `timestamp`.
[[nodiscard]] inline std::int64_t unwrapTimestamp(std::uint32_t timestamp, std::int64_t reference) noexcept {
    const auto step =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(timestamp - static_cast<std::uint32_t>(reference)));
    return reference + step;
}

}  // namespace nativeaudio::jitter
