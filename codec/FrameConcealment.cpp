// Concealment of lost frames. The decoded speech goes on from where it stopped: the pitch
// period at the output's end is found by correlation (a shorter period before a multiple of
// it that matches about as well), and the last period of the excitation is repeated, scaled
// by how periodic the speech was (the correlation: a guess that matches the lost speech
// less is played quieter) and by how fast its level was falling,
// then filtered through the last predictor from the last output samples, so that it joins
// the decoded speech and keeps its spectrum. Over the first lost frame it turns into a
// smoothed copy of itself: the further it goes, the less its fine detail matches the lost
// speech, while its broad shape still does. It is bent over its first samples to leave the
// last output sample at its slope, and fades to silence over three lost frames (45 ms). The
// excitation history that the next frame received predicts from goes on with that
// excitation, weakened after more than one lost frame since it is a guess, so that decoding
// resumes from a state that agrees with what was played. When a frame arrives, the history
// after one lost frame is repeated again at a period between the one found and the frame's
// own pitch lag, the history is smoothed (the more, the further that lag is from the period
// found), and the predictor it interpolates from is set
// between the last one received and its own (see resumeAfterLoss); its first samples
// cross-fade from the continuation into its decoded samples, and the frames after keep to
// the level of the speech before the loss (see holdLevelAfterLoss).
//
// Like the rest of the decoder it uses no maths library function and sums in a fixed order,
// so concealed output is as reproducible as decoded output.

#include <array>
#include <cstdint>

#include "codec/CodecState.h"
#include "codec/FiniteValues.h"
#include "codec/FrameBitstream.h"
#include "codec/PcmConversion.h"
#include "codec/ReflectionCoding.h"
#include "codec/SpeechCodec.h"
#include "codec/SquareRoot.h"

namespace nativeaudio::codec {
namespace {

// Output level at the end of the 1st, 2nd and 3rd lost frame in a row; silence after. A
// second lost frame already strays far from the lost speech, so it fades quickly.
constexpr std::array<double, 3> FadeLevels = {0.9, 0.3, 0.0};
constexpr int FadeFrames = static_cast<int>(FadeLevels.size());
// The share of the continuation's excitation that the history keeps: all of it after one
// lost frame, a tenth as much for each further one, since after a longer loss the next
// frame's pitch prediction does better from little history than from a stale guess.
constexpr double FirstHistoryTrust = 1.0;
constexpr double FurtherHistoryTrust = 0.1;
// The pitch search: lags 40 to 280, each compared over the last 120 output samples.
constexpr int MaxLag = 280;
constexpr int MatchWindow = 120;
// A period of the speech matches it again at its multiples, often a little better (the
// longer lag skips a period's jitter), but repeating the shorter one keeps the lost speech's
// pitch pulses closer in place: a lag's match counts 0.95 times as much for each 20 samples
// begun above the shortest.
constexpr int LagPreferenceStep = 20;
constexpr double LagPreference = 0.95;
static_assert(MaxLag + MatchWindow <= OutputHistoryLength);
// The period and the pitch lag received after one lost frame count as close when they
// differ by at most a tenth of the period.
constexpr int LagDriftShare = 10;
// Samples over which the continuation is bent to the last output's slope.
constexpr int BendSamples = 5;
// The smoothing of the continuation: a triangular window of 2 * 8 + 1 samples (a low-pass
// of about 1 kHz), faded in over the first lost frame.
constexpr int ContinuationSmoothing = 8;
// The smoothing of the excitation history when a frame arrives after a loss: the guessed
// pitch pulses are a few samples off, which only their broad shape survives. After one lost
// frame, they are off less when the frame's pitch lag is close to the period found before
// the loss (within 3 %: half-width 2; within 10 %: 4) and more when it is not (8).
constexpr int HistorySmoothing = 4;
constexpr int CloseLagSmoothing = 2;
constexpr int FarLagSmoothing = 8;
constexpr int CloseLagPercent = 3;
constexpr int NearLagPercent = 10;

// x[i] smoothed by a triangular window of half-width `half` (weights 1, 2, ..., half + 1,
// ..., 1), the part of the window outside x[0..count) left out.
double smoothedSample(const double* x, int count, int i, int half) {
    double sum = 0.0;
    double weights = 0.0;
    for (int k = -half; k <= half; ++k) {
        const int j = i + k;
        if (j < 0 || j >= count) {
            continue;
        }
        const double w = half + 1 - (k < 0 ? -k : k);
        sum += w * x[j];
        weights += w;
    }
    return sum / weights;
}

struct Period {
    int lag = MinLag;
    double similarity = 0.0;  // squared normalised correlation of the two windows, 0..1
};

// The pitch period at the output's end: the lag whose window before the end best matches
// the window a lag earlier, shorter lags preferred (first wins); with that match unweighted.
Period outputPeriod(const std::array<double, OutputHistoryLength>& x) {
    Period best;
    double bestScore = 0.0;
    double preference = 1.0;
    for (int lag = MinLag; lag <= MaxLag; ++lag) {
        if ((lag - MinLag) % LagPreferenceStep == 1) {
            preference *= LagPreference;
        }
        double xy = 0.0;
        double xx = 0.0;
        double yy = 0.0;
        for (int i = OutputHistoryLength - MatchWindow; i < OutputHistoryLength; ++i) {
            xy += x[i] * x[i - lag];
            xx += x[i] * x[i];
            yy += x[i - lag] * x[i - lag];
        }
        if (xy <= 0.0 || xx <= 0.0 || yy <= 0.0) {
            continue;
        }
        const double similarity = xy * xy / (xx * yy);
        const double score = preference * similarity;
        if (score > bestScore) {
            bestScore = score;
            best = {lag, similarity};
        }
    }
    return best;
}

// The amplitude ratio of the last period to the one before it when the level was falling,
// 1 otherwise (or when two periods do not fit the history).
double fallingLevel(const std::array<double, OutputHistoryLength>& x, int lag) {
    if (2 * lag > OutputHistoryLength) {
        return 1.0;
    }
    double last = 0.0;
    double before = 0.0;
    for (int i = OutputHistoryLength - lag; i < OutputHistoryLength; ++i) {
        last += x[i] * x[i];
        before += x[i - lag] * x[i - lag];
    }
    return last < before ? squareRoot(last / before) : 1.0;
}

// The continuation of the speech for the lostFrame-th lost frame in a row: the unfaded
// signal after the output history, its excitation, and the played (faded) output.
struct Continuation {
    std::array<double, OutputHistoryLength + FrameSamples> signal;
    std::array<double, FrameSamples> excitation;
    std::array<double, FrameSamples> output;
    int lag = 0;
    double gain = 0.0;
};

void continueSpeech(const DecoderState& dec, int lostFrame, Continuation& c) {
    const Period period = outputPeriod(dec.outputHistory);
    const double gain = squareRoot(period.similarity) * fallingLevel(dec.outputHistory, period.lag);
    c.lag = period.lag;
    c.gain = gain;
    for (int i = 0; i < OutputHistoryLength; ++i) {
        c.signal[i] = dec.outputHistory[i];
    }

    // The excitation's last period repeated (over and over when it is shorter than a frame).
    static_assert(MaxLag <= ExcitationHistoryLength);
    const auto& history = dec.excitationHistory;
    for (int n = 0; n < FrameSamples; ++n) {
        const int source = n - period.lag;
        c.excitation[n] = gain * (source < 0 ? history[ExcitationHistoryLength + source] : c.excitation[source]);
    }
    // Through the last predictor, from the unfaded output.
    const LpcSet a = interpolateLpcSets(dec.curLarLevel, dec.curLarLevel)[SubframesPerFrame - 1];
    for (int n = 0; n < FrameSamples; ++n) {
        const int i = OutputHistoryLength + n;
        double y = c.excitation[n];
        for (int j = 0; j < LpcOrder; ++j) {
            y = y + a[j] * c.signal[i - 1 - j];
        }
        c.signal[i] = y;
    }

    // Smoothed, more and more over the first lost frame and fully from then on.
    std::array<double, FrameSamples> played;
    for (int n = 0; n < FrameSamples; ++n) {
        const int i = OutputHistoryLength + n;
        const double smoothed =
            smoothedSample(c.signal.data(), OutputHistoryLength + FrameSamples, i, ContinuationSmoothing);
        const double share = lostFrame == 1 ? static_cast<double>(n) / FrameSamples : 1.0;
        played[n] = (1.0 - share) * c.signal[i] + share * smoothed;
    }

    // Faded from the level the previous lost frame ended at to this one's, sample by sample.
    const double from = lostFrame == 1 ? 1.0 : lostFrame <= FadeFrames ? FadeLevels[lostFrame - 2] : 0.0;
    const double to = lostFrame <= FadeFrames ? FadeLevels[lostFrame - 1] : 0.0;
    const double step = (to - from) / FrameSamples;
    const double expected = 2.0 * dec.synthesisMemory[0] - dec.synthesisMemory[1];
    const double offset = expected - from * played[0];
    double level = from;
    for (int n = 0; n < FrameSamples; ++n) {
        const double bend = n < BendSamples ? offset * (BendSamples - n) / BendSamples : 0.0;
        c.output[n] = level * played[n] + bend;
        level += step;
    }
}

// After one lost frame, the excitation that the history goes on with is repeated again from
// the excitation before the loss, at the mean of the period found then and the pitch lag
// that the frame received sends for its start, when the two are close: the period drifts
// over the lost frame, and the pitch pulses of the history land nearer where the frame's
// pitch prediction expects them.
void repeatAtTheLostFramesLag(DecoderState& dec, int receivedLag) {
    const int before = dec.lagBeforeLoss;
    const int drift = receivedLag > before ? receivedLag - before : before - receivedLag;
    if (drift == 0 || drift * LagDriftShare > before) {
        return;
    }
    const int lag = (before + receivedLag + 1) / 2;
    std::array<double, FrameSamples> e;
    for (int n = 0; n < FrameSamples; ++n) {
        const int source = n - lag;
        e[n] =
            dec.gainBeforeLoss * (source < 0 ? dec.excitationBeforeLoss[ExcitationHistoryLength + source] : e[source]);
    }
    static_assert(FrameSamples <= ExcitationHistoryLength);
    for (int n = 0; n < FrameSamples; ++n) {
        dec.excitationHistory[ExcitationHistoryLength - FrameSamples + n] = e[n];
    }
}

}  // namespace

void concealFrame(DecoderState& dec, std::int16_t* pcm) noexcept {
    const int lostFrame = dec.concealedFrames + 1;
    if (lostFrame == 1) {
        double sum = 0.0;
        for (int i = OutputHistoryLength - FrameSamples; i < OutputHistoryLength; ++i) {
            sum += dec.outputHistory[i] * dec.outputHistory[i];
        }
        dec.levelBeforeLoss = sum / FrameSamples;
    }
    Continuation c;
    continueSpeech(dec, lostFrame, c);
    if (lostFrame == 1) {
        dec.excitationBeforeLoss = dec.excitationHistory;
        dec.lagBeforeLoss = c.lag;
        dec.gainBeforeLoss = c.gain;
    }
    for (int n = 0; n < FrameSamples; ++n) {
        pcm[n] = toPcmSample(c.output[n]);
    }
    for (int j = 0; j < LpcOrder; ++j) {
        dec.synthesisMemory[j] = c.output[FrameSamples - 1 - j];
    }
    // The output history moves on by the unfaded continuation, from which a further lost
    // frame goes on; the excitation history by the continuation's excitation, weakened.
    for (int i = 0; i < OutputHistoryLength; ++i) {
        dec.outputHistory[i] = c.signal[FrameSamples + i];
    }
    double trust = FirstHistoryTrust;
    for (int m = 1; m < lostFrame; ++m) {
        trust *= FurtherHistoryTrust;
    }
    for (int i = 0; i < ExcitationHistoryLength; ++i) {
        const int source = FrameSamples + i;
        dec.excitationHistory[i] = source < ExcitationHistoryLength
                                       ? dec.excitationHistory[source]
                                       : trust * c.excitation[source - ExcitationHistoryLength];
    }
    dec.concealedFrames = lostFrame <= FadeFrames ? lostFrame : FadeFrames + 1;
    if (!allFinite(dec.excitationHistory) || !allFinite(dec.synthesisMemory) || !allFinite(dec.outputHistory)) {
        resetDecoder(dec);
    }
}

void resumeAfterLoss(DecoderState& dec, const std::uint8_t* frame) noexcept {
    const int lost = dec.concealedFrames;
    if (lost == 0) {
        return;
    }
    dec.limitedFrames = LimitedFramesAfterLoss;
    // The previous frame's predictor, which the frame's subframes interpolate from, was lost:
    // its log-area ratios are taken on the straight line from the last frame received to this
    // one, at the lost frame's place (the nearest grid level; a loss of more than four frames
    // counts as four).
    FrameParams params;
    unpackFrame(frame, params);
    const ReflIndices index = splitReflGroups(params.reflGroups);
    for (int j = 0; j < LpcOrder; ++j) {
        const std::int32_t before = dec.decPrevLarLevel[j];
        const std::int32_t after = receivedReflectionLevel(j, index[j]);
        // (after - before) * lost / (lost + 1), rounded to the nearest level, halves away from 0.
        const std::int32_t numerator = 2 * (after - before) * lost;
        const std::int32_t denominator = 2 * (lost + 1);
        const std::int32_t rise =
            numerator >= 0 ? (numerator + lost + 1) / denominator : -((-numerator + lost + 1) / denominator);
        dec.decPrevLarLevel[j] = before + rise;
    }
    int smoothing = HistorySmoothing;
    if (lost == 1) {
        const int receivedLag = params.lagCode[0] + MinLag;
        repeatAtTheLostFramesLag(dec, receivedLag);
        const int before = dec.lagBeforeLoss;
        const int drift = receivedLag > before ? receivedLag - before : before - receivedLag;
        smoothing = drift * 100 < CloseLagPercent * before  ? CloseLagSmoothing
                    : drift * 100 < NearLagPercent * before ? HistorySmoothing
                                                            : FarLagSmoothing;
    }
    const auto history = dec.excitationHistory;
    for (int i = 0; i < ExcitationHistoryLength; ++i) {
        dec.excitationHistory[i] = smoothedSample(history.data(), ExcitationHistoryLength, i, smoothing);
    }
}

JoinAfterLoss joinAfterLoss(const DecoderState& dec) noexcept {
    JoinAfterLoss join;
    join.active = dec.concealedFrames > 0;
    if (join.active) {
        Continuation c;
        continueSpeech(dec, dec.concealedFrames + 1, c);
        // Shifted to start at the last sample played, and back onto the continuation.
        const double offset = dec.synthesisMemory[0] - c.output[0];
        for (int n = 0; n < JoinSamples; ++n) {
            join.continuation[n] = c.output[n] + offset * (JoinSamples - n) / JoinSamples;
        }
    }
    return join;
}

void applyJoin(const JoinAfterLoss& join, std::int16_t* pcm) noexcept {
    if (!join.active) {
        return;
    }
    for (int n = 0; n < JoinSamples; ++n) {
        const double w = static_cast<double>(n) / JoinSamples;
        pcm[n] = toPcmSample(w * pcm[n] + (1.0 - w) * join.continuation[n]);
    }
}

}  // namespace nativeaudio::codec
