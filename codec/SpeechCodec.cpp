/*
 * SpeechCodec keeps one encoder and one decoder state in its own aligned byte arrays and forwards
 * every call to the free functions with the matching state. The single-frame methods are calls
 * with a count of 1. The constructor starts both streams, so a new object encodes and decodes from
 * the initial state.
 */
#include "codec/SpeechCodec.h"

#include <new>

#include "codec/CodecState.h"

namespace nativeaudio::codec {
namespace {

EncoderState& encoderIn(unsigned char* storage) {
    // The state is reached through the byte array's address, so the pointer goes through
    // std::launder to name the object held there.
    return *std::launder(reinterpret_cast<EncoderState*>(storage));
}
DecoderState& decoderIn(unsigned char* storage) {
    return *std::launder(reinterpret_cast<DecoderState*>(storage));
}

}  // namespace

SpeechCodec::SpeechCodec() noexcept {
    // Checked at compile time, so the arrays cannot be smaller than the states they hold.
    static_assert(sizeof(EncoderState) <= EncoderBytes && sizeof(DecoderState) <= DecoderBytes,
                  "SpeechCodec's room for the states is too small");
    (void)initEncoderState(encoder_);
    (void)initDecoderState(decoder_);
}

void SpeechCodec::encodeFrame(const std::int16_t* pcm, std::uint8_t* out) noexcept {
    codec::encodeFrames(encoderIn(encoder_), pcm, out, 1);
}

void SpeechCodec::encodeFrames(const std::int16_t* pcm, std::uint8_t* out, std::size_t count) noexcept {
    codec::encodeFrames(encoderIn(encoder_), pcm, out, count);
}

void SpeechCodec::decodeFrame(const std::uint8_t* in, std::int16_t* pcm) noexcept {
    codec::decodeFrames(decoderIn(decoder_), in, pcm, 1);
}

void SpeechCodec::decodeFrames(const std::uint8_t* in, std::int16_t* pcm, std::size_t count) noexcept {
    codec::decodeFrames(decoderIn(decoder_), in, pcm, count);
}

void SpeechCodec::concealFrame(std::int16_t* pcm) noexcept {
    codec::concealFrame(decoderIn(decoder_), pcm);
}

void SpeechCodec::resetDecoder() noexcept {
    codec::resetDecoder(decoderIn(decoder_));
}

}  // namespace nativeaudio::codec
