// Analysis by synthesis of one 40-sample subframe in the weighted domain.

#include "codec/AdaptiveCodebook.h"
#include "codec/FixedCodebook.h"
#include "codec/Filters.h"
#include "codec/CodecState.h"

namespace nativeaudio::codec {
namespace {

const Subframe zeroInput{};

void pushExcitation(ExcitationHistory& history, const Subframe& u) {
    for (int k = 0; k < ExcitationHistoryLength - SubframeSamples; ++k) {
        history[k] = history[k + SubframeSamples];
    }
    for (int n = 0; n < SubframeSamples; ++n) {
        history[ExcitationHistoryLength - SubframeSamples + n] = u[n];
    }
}

Subframe buildExcitation(double gp, const Subframe& v, double gc, const Subframe& c) {
    Subframe u{};
    for (int n = 0; n < SubframeSamples; ++n) {
        u[n] = gp * v[n] + gc * c[n];
    }
    return u;
}

}  // namespace

Subframe analyseSubframe(EncoderState& enc, const Subframe& r, const LpcSet& aw, int sf, double tilt) {
    // Target: weighted speech less the ringing of the weighted synthesis filter.
    // Weighted speech, impulse response and zero-input response share the filter
    // 1/A(z/0.8); they are run together. The impulse response starts from zero memory
    // (whose terms add nothing) and the zero-input response from a copy of the memory.
    Subframe sw{};
    Subframe h{};
    Subframe zir{};
    Subframe impulse{};
    impulse[0] = 1.0;
    FilterMemory zeroMemory{};
    FilterMemory ringing = enc.weightedSynthMem;
    allPoleFilter3(aw, {&r, &enc.weightedSpeechMem, &sw}, {&impulse, &zeroMemory, &h}, {&zeroInput, &ringing, &zir});
    Subframe x{};
    for (int n = 0; n < SubframeSamples; ++n) {
        x[n] = sw[n] - zir[n];
    }
    const Subframe d = backwardFilter(x, h);

    // Adaptive codebook.
    const LagCandidateList lags = coarsePitchSearch(d, tilt, sf, enc.excHistory, enc.invEnergy);
    const PitchChoice pitch = finePitchSearch(lags, h, x, enc.excHistory);
    enc.lagCode[sf] = pitch.lagCode;
    enc.pitchGainCode[sf] = pitch.pitchGainCode;
    const Subframe v = adaptiveVector(enc.excHistory, pitch.lagCode);
    const Subframe x2 = removePitchContribution(v, pitch.gain, h, x);
    const Subframe d2 = backwardFilter(x2, h);

    // Fixed codebook.
    const int p = selectPhase(d2);
    const PulseAmplitudes signs = pulseSigns(d2, p);
    const PulseFlags locked = lockStrongestPulse(d2, p);
    buildPulseCandidates(p, signs, locked, enc.pulseCandidates);
    const Preselection picks = preselectCandidates(enc.pulseCandidates, p, d2, tilt);
    const PulseChoice pulses = selectPulseCandidate(enc.pulseCandidates, p, picks, h, x2, sf, enc.prevFixedGain);
    enc.fixedGainCode[sf] = pulses.fixedGainCode;
    enc.prevFixedGain = pulses.gain;
    enc.pulseCode[sf] = encodePulses(pulses.amplitudes, p);
    const Subframe c = placePulses(pulses.amplitudes, p);

    // The chosen excitation, as the decoder will rebuild it.
    const Subframe u = buildExcitation(pitch.gain, v, pulses.gain, c);
    pushExcitation(enc.excHistory, u);
    return u;
}

}  // namespace nativeaudio::codec
