// Decoder: the excitation of a subframe rebuilt from its four codes, and synthesis.

#include "codec/AdaptiveCodebook.h"
#include "codec/FixedCodebook.h"
#include "codec/Filters.h"
#include "codec/GainQuantisers.h"
#include "codec/SpeechCodec.h"

namespace nativeaudio::codec {

void SpeechCodec::decodeSubframeExcitation(const FrameParams& params, int k, Subframe& e) {
    // The fixed gain reads the previous subframe's gain before it is replaced, so subframes 1 to 5
    // scale their ratio by the gain just decoded.
    const double gp = decodePitchGain(params.pitchGainCode[k]);
    const double gc = decodeFixedGain(params.fixedGainCode[k], k, dec_.previousFixedGain);
    dec_.previousFixedGain = gc;

    PulseAmplitudes amplitudes{};
    int p = 0;
    decodePulses(params.pulseCode[k], amplitudes, p);
    // The adaptive vector is taken from the history before this subframe's excitation is appended
    // below.
    const Subframe v = adaptiveVector(dec_.excitationHistory, params.lagCode[k]);
    const Subframe c = placePulses(amplitudes, p);
    for (int n = 0; n < SubframeSamples; ++n) {
        e[n] = gc * c[n] + gp * v[n];
    }

    auto& history = dec_.excitationHistory;
    // The history shifts left by one subframe and e fills its end, so the next subframe's lag
    // counts back from the end of this one.
    for (int j = 0; j < ExcitationHistoryLength - SubframeSamples; ++j) {
        history[j] = history[j + SubframeSamples];
    }
    for (int n = 0; n < SubframeSamples; ++n) {
        history[ExcitationHistoryLength - SubframeSamples + n] = e[n];
    }
}

void SpeechCodec::synthesisFilter(const Subframe& e, Subframe& y, const LpcSets& sets, int k) {
    // synthesisMemory carries the filter's past outputs across subframes and frames.
    y = allPoleFilter(e, sets[k], dec_.synthesisMemory);
}

}  // namespace nativeaudio::codec
