/*
 * Wraps one mono libsamplerate converter at a fixed output/input ratio. Its state persists across
 * process() calls, so successive blocks form one continuous stream; process() appends output in
 * 4096-frame steps until the input is used up and, on the final call, until the filter yields
 * nothing more.
 */
#include "tools/speechcodec/Resampler.h"

#include <samplerate.h>

#include <string>

#include "tools/speechcodec/ToolErrors.h"

namespace nativeaudio::tools {

namespace {

ToolError resamplingError(int code) {
    return ToolError(std::string("cannot resample: ") + src_strerror(code));
}

}  // namespace

Resampler::Resampler(int inputRate, int outputRate)
    : state_(nullptr), ratio_(static_cast<double>(outputRate) / inputRate) {
    // The ratio is checked before src_new, so an unusable rate pair is reported in Hz rather than
    // as a library error code.
    if (!src_is_valid_ratio(ratio_)) {
        throw ToolError("cannot resample from " + std::to_string(inputRate) + " Hz to " + std::to_string(outputRate) +
                        " Hz");
    }
    int error = 0;
    state_ = src_new(SRC_SINC_BEST_QUALITY, 1, &error);
    if (state_ == nullptr)
        throw resamplingError(error);
}

Resampler::~Resampler() {
    src_delete(state_);
}

void Resampler::process(std::span<const float> input, bool endOfInput, std::vector<float>& output) {
    constexpr long OutputChunk = 4096;
    SRC_DATA data{};
    data.data_in = input.data();
    data.input_frames = static_cast<long>(input.size());
    data.end_of_input = endOfInput ? 1 : 0;
    data.src_ratio = ratio_;
    for (;;) {
        const std::size_t used = output.size();
        // The vector grows by one chunk for libsamplerate to fill, then shrinks to the frames
        // actually generated.
        output.resize(used + OutputChunk);
        data.data_out = output.data() + used;
        data.output_frames = OutputChunk;
        const int error = src_process(state_, &data);
        if (error != 0)
            throw resamplingError(error);
        output.resize(used + static_cast<std::size_t>(data.output_frames_gen));
        // Advances past the frames libsamplerate consumed; leftover input is fed again on the next
        // pass.
        data.data_in += data.input_frames_used;
        data.input_frames -= data.input_frames_used;
        // Done when the input is consumed and, at the end, nothing more comes out.
        if (data.input_frames == 0 && (!endOfInput || data.output_frames_gen == 0))
            return;
    }
}

}  // namespace nativeaudio::tools
