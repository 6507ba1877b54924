#pragma once
// Where decode writes its 16 kHz mono 16-bit samples: a WAV file or headerless
// little-endian PCM, in a file or on standard output.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace nativeaudio::tools {

class PcmOutput {
public:
    virtual ~PcmOutput() = default;

    virtual void write(const std::int16_t* samples, std::size_t count) = 0;

    // Completes the file and moves it into place. Without commit() nothing is left behind.
    virtual void commit() = 0;
};

// path "-" is standard output. Throws ToolError if the output cannot be created.
std::unique_ptr<PcmOutput> createPcmOutput(const std::string& path, bool raw);

}  // namespace nativeaudio::tools
