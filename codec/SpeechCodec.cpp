#include "codec/SpeechCodec.h"

#include "codec/CodecTables.h"
#include "codec/LpcAnalysis.h"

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

}  // namespace nativeaudio::codec
