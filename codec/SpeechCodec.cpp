#include "codec/SpeechCodec.h"

#include <new>

#include "codec/CodecState.h"
#include "codec/CodecTables.h"
#include "codec/LpcAnalysis.h"

namespace nativeaudio::codec {

static_assert(alignof(EncoderState) <= CodecStateAlignment && alignof(DecoderState) <= CodecStateAlignment);

std::size_t encoderStateSize() noexcept {
    return sizeof(EncoderState);
}

std::size_t decoderStateSize() noexcept {
    return sizeof(DecoderState);
}

EncoderState* initEncoderState(void* memory) noexcept {
    auto* enc = new (memory) EncoderState{};
    enc->analysisWindow = buildAnalysisWindow();
    enc->expansionFactors = buildExpansionFactors();
    for (int j = 0; j < LpcOrder; ++j) {
        enc->pendingReflIndex[j] = ZeroReflectionLevel - ReflectionWindowStart[j];
    }
    enc->prevLarLevel.fill(ZeroReflectionLevel);
    enc->prevPrevLarLevel.fill(ZeroReflectionLevel);
    for (auto& group : enc->invEnergy) {
        group.fill(InitialInverseEnergy);
    }
    return enc;
}

DecoderState* initDecoderState(void* memory) noexcept {
    auto* dec = new (memory) DecoderState{};
    resetDecoder(*dec);
    return dec;
}

// The working storage is left as it is: every frame overwrites what it uses of it.
void resetDecoder(DecoderState& dec) noexcept {
    dec.excitationHistory.fill(0.0);
    dec.synthesisMemory.fill(0.0);
    dec.curLarLevel.fill(ZeroReflectionLevel);
    dec.decPrevLarLevel.fill(ZeroReflectionLevel);
    dec.previousFixedGain = 0.0;
    dec.concealedFrames = 0;
    dec.outputHistory.fill(0.0);
    dec.limitedFrames = 0;
    dec.levelBeforeLoss = 0.0;
}

namespace {

EncoderState& encoderIn(unsigned char* storage) {
    return *std::launder(reinterpret_cast<EncoderState*>(storage));
}
DecoderState& decoderIn(unsigned char* storage) {
    return *std::launder(reinterpret_cast<DecoderState*>(storage));
}

}  // namespace

SpeechCodec::SpeechCodec() noexcept {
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
