#pragma once
// The speech codec: 240 samples of 16 kHz PCM <-> one 30-byte frame.
//
// An encoder state and a decoder state are independent and opaque. Each lives in memory its
// user provides (encoderStateSize() or decoderStateSize() bytes, aligned to
// CodecStateAlignment) and holds nothing that points into itself, so it may be copied byte
// for byte. Nothing here allocates, throws or fails; a state is used from one thread at a
// time. SpeechCodec holds one state of each.

#include <cstddef>
#include <cstdint>

#include "codec/FrameFormat.h"

namespace nativeaudio::codec {

struct EncoderState;
struct DecoderState;

inline constexpr std::size_t CodecStateAlignment = 32;

[[nodiscard]] std::size_t encoderStateSize() noexcept;
[[nodiscard]] std::size_t decoderStateSize() noexcept;

// Start a new stream in `memory` and return the state there; whatever the memory held is
// overwritten. It takes no other action: the state needs no clean-up.
[[nodiscard]] EncoderState* initEncoderState(void* memory) noexcept;
[[nodiscard]] DecoderState* initDecoderState(void* memory) noexcept;

// Encodes `count` consecutive frames of 240 samples into 30 bytes each. The frame written
// for the nth frame given codes the samples of the (n-2)th. Several frames at once give the
// same bytes as one at a time, but faster, since each frame's speech is analysed while the
// excitation of the one before it is being searched.
void encodeFrames(EncoderState& state, const std::int16_t* pcm, std::uint8_t* out, std::size_t count) noexcept;

// Decodes `count` consecutive 30-byte frames (any bytes) into 240 samples each. Several
// frames at once give the same samples as one at a time, but faster, since each frame is
// prepared while the one before it is being synthesised.
void decodeFrames(DecoderState& state, const std::uint8_t* in, std::int16_t* pcm, std::size_t count) noexcept;

// Stands in for one lost frame: 240 samples that continue the speech decoded so far and
// fade to silence over three lost frames in a row. Decoding goes on with the next frame
// received; a stream with no loss decodes exactly as if this function did not exist.
void concealFrame(DecoderState& state, std::int16_t* pcm) noexcept;

// Returns a decoder to its initial state, for a new stream.
void resetDecoder(DecoderState& state) noexcept;

class SpeechCodec {
public:
    SpeechCodec() noexcept;
    virtual ~SpeechCodec() = default;
    SpeechCodec(const SpeechCodec&) = delete;
    SpeechCodec& operator=(const SpeechCodec&) = delete;

    // One frame, or `count` consecutive frames, as encodeFrames above.
    void encodeFrame(const std::int16_t* pcm, std::uint8_t* out) noexcept;
    void encodeFrames(const std::int16_t* pcm, std::uint8_t* out, std::size_t count) noexcept;

    // One frame, or `count` consecutive frames, as decodeFrames above.
    void decodeFrame(const std::uint8_t* in, std::int16_t* pcm) noexcept;
    void decodeFrames(const std::uint8_t* in, std::int16_t* pcm, std::size_t count) noexcept;

    // 240 samples in place of one lost frame, as concealFrame above.
    void concealFrame(std::int16_t* pcm) noexcept;

    // Returns the decoder half to its constructed state; the encoder half is untouched.
    void resetDecoder() noexcept;

private:
    // Room for the two states (the codec's own files check that they fit).
    static constexpr std::size_t EncoderBytes = 36480;
    static constexpr std::size_t DecoderBytes = 29056;
    alignas(CodecStateAlignment) unsigned char encoder_[EncoderBytes];
    alignas(CodecStateAlignment) unsigned char decoder_[DecoderBytes];
};

}  // namespace nativeaudio::codec
