// The codec's states: their sizes, and how one starts a stream.

#include <new>

#include "codec/CodecState.h"
#include "codec/CodecTables.h"
#include "codec/LpcAnalysis.h"
#include "codec/SpeechCodec.h"

namespace nativeaudio::codec {

// The states are built with placement new in memory the caller supplies, so one buffer aligned to
// CodecStateAlignment must suit both types.
static_assert(alignof(EncoderState) <= CodecStateAlignment && alignof(DecoderState) <= CodecStateAlignment);

std::size_t encoderStateSize() noexcept {
    return sizeof(EncoderState);
}

std::size_t decoderStateSize() noexcept {
    return sizeof(DecoderState);
}

EncoderState* initEncoderState(void* memory) noexcept {
    // memory must hold encoderStateSize() bytes at that alignment; the braces value-initialise the
    // state before the steps below set its non-zero starting values.
    auto* enc = new (memory) EncoderState{};
    enc->analysisWindow = buildAnalysisWindow();
    enc->expansionFactors = buildExpansionFactors();
    for (int j = 0; j < LpcOrder; ++j) {
        // Each coefficient's pending index is the zero level expressed relative to the start of
        // that coefficient's own window.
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
    // Init and reset share one routine, so a fresh decoder and a reset one begin alike.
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

}  // namespace nativeaudio::codec
