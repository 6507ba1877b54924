#pragma once
// Headerless 16-bit signed little-endian mono 16 kHz PCM.

#include <vector>

#include "tools/speechcodec/InputFile.h"
#include "tools/speechcodec/SampleSource.h"

namespace nativeaudio::tools {

class RawPcmSource : public SampleSource {
public:
    explicit RawPcmSource(InputFile file);

    // A final odd byte is ignored with a warning.
    std::size_t read(std::int16_t* samples, std::size_t count) override;
    std::optional<std::uint64_t> expectedSamples() const override;

private:
    InputFile file_;
    std::vector<std::uint8_t> bytes_;
};

}  // namespace nativeaudio::tools
