// Concealment of a lost frame. The excitation goes on from the last one received: its last
// pitch period repeated, mixed with noise of the same level as far as the last subframe was
// unvoiced (small pitch gain), through the last frame's predictor with its bandwidth widened
// a little more each lost frame. The output fades to silence over four lost frames (60 ms).
// The excitation history keeps the unfaded continuation, which is what the encoder's history
// most likely holds, so that the next frame received picks up at its own level; the output
// joins because the synthesis filter carries on from the concealed samples.
//
// Like the rest of the decoder it uses no maths library function and sums in a fixed order,
// so concealed output is as reproducible as decoded output.

#include <array>
#include <cstdint>

#include "codec/AdaptiveCodebook.h"
#include "codec/CodecState.h"
#include "codec/Filters.h"
#include "codec/FiniteValues.h"
#include "codec/PcmConversion.h"
#include "codec/ReflectionCoding.h"
#include "codec/SpeechCodec.h"

namespace nativeaudio::codec {
namespace {

// Output level at the end of the 1st, 2nd, 3rd and 4th lost frame in a row; silence after.
constexpr std::array<double, 4> FadeLevels = {0.8, 0.5, 0.2, 0.0};
constexpr int FadeFrames = static_cast<int>(FadeLevels.size());
// Bandwidth widening per lost frame: coefficient j is scaled by 0.94^(j+1) more each time.
constexpr double Widening = 0.94;
// The pitch gain from which the continuation is taken as fully voiced (no noise).
constexpr double VoicedGain = 0.9;
// The history's continuation loses this share of its level per lost frame, so that a long
// loss does not leave a buzz for the next frame's pitch prediction.
constexpr double HistoryDecay = 0.9;

// Square root by Newton's iteration from above (x in [0, 1]); exact to the last bits after
// the fixed number of steps, with no maths library call.
double squareRoot(double x) {
    if (x <= 0.0) {
        return 0.0;
    }
    double r = 1.0;
    for (int i = 0; i < 30; ++i) {
        r = 0.5 * (r + x / r);
    }
    return r;
}

// Uniform in [-1, 1), from a 32-bit linear congruential generator.
double nextNoise(std::uint32_t& seed) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<double>(static_cast<std::int32_t>(seed)) / 2147483648.0;
}

// The last received predictor with its bandwidth widened for the lostFrame-th lost frame.
LpcSet concealmentPredictor(const DecoderState& dec, int lostFrame) {
    LpcSet a = interpolateLpcSets(dec.curLarLevel, dec.curLarLevel)[SubframesPerFrame - 1];
    double gamma = 1.0;
    for (int m = 0; m < lostFrame; ++m) {
        gamma *= Widening;
    }
    double scale = 1.0;
    for (double& c : a) {
        scale *= gamma;
        c *= scale;
    }
    return a;
}

// The frame's excitation before fading: the history's last pitch period repeated, mixed with
// noise of the period's level by the voicing. Also returns it appended to the history.
void continueExcitation(DecoderState& dec, std::array<double, ExcitationHistoryLength + FrameSamples>& ext) {
    const int lag = dec.lastLagCode + MinLag;
    for (int i = 0; i < ExcitationHistoryLength; ++i) {
        ext[i] = dec.excitationHistory[i];
    }
    double energy = 0.0;
    for (int i = ExcitationHistoryLength - lag; i < ExcitationHistoryLength; ++i) {
        energy += ext[i] * ext[i];
    }
    double voicing = dec.lastPitchGain < 0.0 ? -dec.lastPitchGain : dec.lastPitchGain;
    voicing = voicing > VoicedGain ? 1.0 : voicing / VoicedGain;
    const double periodic = voicing;
    // Uniform noise in [-1, 1) has a mean square of 1/3.
    const double noise = squareRoot((1.0 - voicing * voicing) * 3.0 * energy / lag);
    for (int n = 0; n < FrameSamples; ++n) {
        const int i = ExcitationHistoryLength + n;
        ext[i] = periodic * ext[i - lag] + noise * nextNoise(dec.noiseSeed);
    }
}

}  // namespace

void concealFrame(DecoderState& dec, std::int16_t* pcm) noexcept {
    const int lostFrame = dec.concealedFrames + 1;
    const LpcSet a = concealmentPredictor(dec, lostFrame);
    std::array<double, ExcitationHistoryLength + FrameSamples> ext;
    continueExcitation(dec, ext);

    // Fade from the level the previous lost frame ended at to this one's, sample by sample.
    const double from = lostFrame == 1 ? 1.0 : lostFrame <= FadeFrames ? FadeLevels[lostFrame - 2] : 0.0;
    const double to = lostFrame <= FadeFrames ? FadeLevels[lostFrame - 1] : 0.0;
    const double step = (to - from) / FrameSamples;

    std::array<double, LpcOrder + FrameSamples> trace;  // past outputs, oldest first, then the new ones
    for (int j = 0; j < LpcOrder; ++j) {
        trace[LpcOrder - 1 - j] = dec.synthesisMemory[j];
    }
    double newest = dec.synthesisMemory[0];
    double level = from;
    for (int n = 0; n < FrameSamples; ++n) {
        level += step;
        const double y = allPoleOutput(level * ext[ExcitationHistoryLength + n], a, newest, &trace[LpcOrder - 1 + n]);
        trace[LpcOrder + n] = y;
        newest = y;
    }
    for (int j = 0; j < LpcOrder; ++j) {
        dec.synthesisMemory[j] = trace[LpcOrder + FrameSamples - 1 - j];
    }
    for (int n = 0; n < FrameSamples; ++n) {
        pcm[n] = toPcmSample(trace[LpcOrder + n]);
    }

    double decay = 1.0;
    for (int m = 0; m < lostFrame; ++m) {
        decay *= HistoryDecay;
    }
    for (int i = 0; i < ExcitationHistoryLength; ++i) {
        dec.excitationHistory[i] = decay * ext[FrameSamples + i];
    }
    dec.concealedFrames = lostFrame < FadeFrames + 1 ? lostFrame : FadeFrames + 1;
    if (!allFinite(dec.excitationHistory) || !allFinite(dec.synthesisMemory)) {
        resetDecoder(dec);
    }
}

}  // namespace nativeaudio::codec
