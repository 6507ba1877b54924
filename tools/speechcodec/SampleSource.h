#pragma once
// A stream of 16 kHz mono 16-bit samples, whatever the input file looked like.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace nativeaudio::tools {

class SampleSource {
public:
    virtual ~SampleSource() = default;

    // Fills up to count samples; fewer only at the end of the input.
    virtual std::size_t read(std::int16_t* samples, std::size_t count) = 0;

    // How many samples the input is expected to give, when that is known in advance.
    virtual std::optional<std::uint64_t> expectedSamples() const = 0;
};

}  // namespace nativeaudio::tools
