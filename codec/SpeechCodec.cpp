#include "codec/SpeechCodec.h"

#include <cmath>

#include "codec/CodecTables.h"
#include "codec/Filters.h"
#include "codec/FrameBitstream.h"
#include "codec/LpcAnalysis.h"
#include "codec/ReflectionCoding.h"

namespace nativeaudio::codec {
SpeechCodec::SpeechCodec() {
    enc_.analysisWindow = buildAnalysisWindow();
    enc_.expansionFactors = buildExpansionFactors();
    for (int j = 0; j < LpcOrder; ++j) {
        enc_.pendingReflIndex[j] = ZeroReflectionLevel - ReflectionWindowStart[j];
    }
    enc_.prevLarLevel.fill(ZeroReflectionLevel);
    enc_.prevPrevLarLevel.fill(ZeroReflectionLevel);
    for (auto& group : enc_.invEnergy) {
        group.fill(InitialInverseEnergy);
    }
    resetDecoder();
}

void SpeechCodec::resetDecoder() {
    dec_ = DecoderState{};
    dec_.curLarLevel.fill(ZeroReflectionLevel);
    dec_.decPrevLarLevel.fill(ZeroReflectionLevel);
}

void SpeechCodec::preFilter(const std::int16_t* pcm) {
    auto& history = enc_.speechHistory;
    for (int i = 0; i < NewestFrameOffset; ++i) {
        history[i] = history[i + FrameSamples];
    }
    for (int n = 0; n < FrameSamples; ++n) {
        const double x = pcm[n];
        const double y = x - enc_.hpPrevInput + HighPassPole * enc_.hpPrevOutput;
        enc_.hpPrevInput = x;
        enc_.hpPrevOutput = y;
        history[NewestFrameOffset + n] = y;
    }
}

void SpeechCodec::encodeFrame(const std::int16_t* pcm, std::uint8_t* out) {
    preFilter(pcm);

    LpcSet predictor{};
    const double firstReflection = analyseSpectrum(&enc_.speechHistory[AnalysisWindowOffset], enc_.analysisWindow,
                                                   enc_.expansionFactors, predictor);
    const double tilt = TiltFactor * enc_.prevFirstReflection;

    FrameParams params;
    LpcSets sets{};
    params.reflGroups = quantiseReflection(predictor, {enc_.prevLarLevel, enc_.prevPrevLarLevel, enc_.pendingReflIndex}, sets);

    for (int k = 0; k < SubframesPerFrame; ++k) {
        const double* x = &enc_.speechHistory[CodedSubframeOffset + SubframeSamples * k];
        const Subframe residual = inverseFilter(x, sets[k], enc_.inverseFilterMem);
        const LpcSet aw = weightCoefficients(sets[k]);
        analyseSubframe(residual, aw, k, tilt);
    }
    enc_.prevFirstReflection = firstReflection;

    params.lagCode = enc_.lagCode;
    params.pitchGainCode = enc_.pitchGainCode;
    params.pulseCode = enc_.pulseCode;
    params.fixedGainCode = enc_.fixedGainCode;
    packFrame(params, out);
}

}  // namespace nativeaudio::codec
