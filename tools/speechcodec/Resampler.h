#pragma once
// Streaming sample-rate conversion of mono float audio (libsamplerate, best sinc).

#include <span>
#include <vector>

typedef struct SRC_STATE_tag SRC_STATE;

namespace nativeaudio::tools {

class Resampler {
public:
    // Throws ToolError if libsamplerate refuses the ratio.
    Resampler(int inputRate, int outputRate);
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;
    ~Resampler();

    // Appends the converted form of input to output. The last call passes endOfInput,
    // which also drains what the filter still holds.
    void process(std::span<const float> input, bool endOfInput, std::vector<float>& output);

private:
    SRC_STATE* state_;
    double ratio_;
};

}  // namespace nativeaudio::tools
