/*
 * Wraps the codec library's encoder and decoder states. Whole-frame counts are turned into the
 * sample and byte lengths the C calls take, and any negative result becomes a ToolError through
 * checked(). Each state is created in the constructor and destroyed by its unique_ptr deleter.
 */
#include "tools/speechcodec/CodecLibrary.h"

#include <string>

#include "tools/speechcodec/CodecFormat.h"
#include "tools/speechcodec/ToolErrors.h"

namespace nativeaudio::tools {

namespace {

// Returns a non-negative result; turns an error code into a ToolError.
int checked(int result, const char* what) {
    if (result < 0)
        throw ToolError(std::string("the codec library refused to ") + what + ": " + speechcodec_error_name(result));
    return result;
}

}  // namespace

Encoder::Encoder() {
    int error = SPEECHCODEC_OK;
    // The create call reports failure through error rather than its return value, so the check
    // comes after reset.
    state_.reset(speechcodec_encoder_create(&error));
    checked(error, "create an encoder");
}

void Encoder::encode(const std::int16_t* pcm, std::size_t frames, std::uint8_t* out) {
    // Example: 3 frames pass 720 samples and a 90-byte output capacity.
    checked(speechcodec_encode(state_.get(), pcm, frames * codec::FrameSamples, out, frames * codec::FrameBytes),
            "encode");
}

Decoder::Decoder() {
    int error = SPEECHCODEC_OK;
    state_.reset(speechcodec_decoder_create(&error));
    checked(error, "create a decoder");
}

void Decoder::decode(const std::uint8_t* in, std::size_t frames, std::int16_t* pcm) {
    checked(speechcodec_decode(state_.get(), in, frames * codec::FrameBytes, pcm, frames * codec::FrameSamples),
            "decode");
}

void Decoder::conceal(std::int16_t* pcm) {
    checked(speechcodec_conceal(state_.get(), pcm, codec::FrameSamples), "conceal");
}

}  // namespace nativeaudio::tools
