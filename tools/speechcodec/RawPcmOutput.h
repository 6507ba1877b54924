/*
 * Declares a PcmOutput that owns its OutputFile and keeps one byte buffer, two bytes per sample,
 * reused across writes so each block needs no new allocation.
 */
#pragma once
// Headerless 16-bit signed little-endian PCM output.

#include <vector>

#include "tools/speechcodec/OutputFile.h"
#include "tools/speechcodec/PcmOutput.h"

namespace nativeaudio::tools {

class RawPcmOutput : public PcmOutput {
public:
    explicit RawPcmOutput(OutputFile file);

    void write(const std::int16_t* samples, std::size_t count) override;
    void commit() override;

private:
    OutputFile file_;
    std::vector<std::uint8_t> bytes_;
};

}  // namespace nativeaudio::tools
