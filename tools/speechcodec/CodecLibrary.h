#pragma once
// The tool's encoder and decoder: states of the codec library, used through its C API.
// A call the library refuses (which the tool's own sizes rule out) throws ToolError.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "speechcodec/speechcodec.h"

namespace nativeaudio::tools {

class Encoder {
public:
    Encoder();  // throws ToolError when out of memory

    // Encodes `frames` whole frames of samples into 30 bytes each.
    void encode(const std::int16_t* pcm, std::size_t frames, std::uint8_t* out);

private:
    struct Destroy {
        void operator()(speechcodec_encoder* encoder) const { speechcodec_encoder_destroy(encoder); }
    };
    std::unique_ptr<speechcodec_encoder, Destroy> state_;
};

class Decoder {
public:
    Decoder();  // throws ToolError when out of memory

    // Decodes `frames` whole frames into 240 samples each.
    void decode(const std::uint8_t* in, std::size_t frames, std::int16_t* pcm);

    // 240 samples in place of one lost frame.
    void conceal(std::int16_t* pcm);

private:
    struct Destroy {
        void operator()(speechcodec_decoder* decoder) const { speechcodec_decoder_destroy(decoder); }
    };
    std::unique_ptr<speechcodec_decoder, Destroy> state_;
};

}  // namespace nativeaudio::tools
