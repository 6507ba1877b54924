// Encoder. A frame is first analysed (pre-filter, spectral analysis, reflection coding and
// each subframe's residual and weighted predictor, all of which depend only on the speech)
// and then its excitation is searched subframe by subframe. Each subframe ends with the
// weighted synthesis filter run over the chosen excitation: one chain of dependent
// multiplications and additions that leaves most of the processor idle. When several frames
// are encoded, the next frame is analysed in small steps placed between the samples of those
// chains, and the processor runs those steps while the chain waits.

#include <cstring>
#include <iterator>
#include <utility>

#include "codec/Filters.h"
#include "codec/FrameBitstream.h"
#include "codec/CodecState.h"
#include "codec/SpeechCodec.h"

namespace nativeaudio::codec {
namespace {

// Filtered samples between two analysis steps; each step is small enough for the processor
// to run it alongside the few samples' worth of the chain it holds at a time.
constexpr int SamplesPerStep = 4;
constexpr int StepSlots = FrameSamples / SamplesPerStep;

// The analysis of a frame, step by step.
constexpr int ShiftStep = 0;  // the speech history moves on
constexpr int PreFilterChunk = 24;
constexpr int FirstPreFilterStep = ShiftStep + 1;
constexpr int FirstWindowStep = FirstPreFilterStep + FrameSamples / PreFilterChunk;
constexpr int WindowChunk = 200;
constexpr int FirstAutocorrelationStep = FirstWindowStep + AnalysisWindowLength / WindowChunk;
constexpr int AutocorrelationChunk = 16;
constexpr int PredictorStep = FirstAutocorrelationStep + AnalysisWindowLength / AutocorrelationChunk;
constexpr int LevelsStep = PredictorStep + 1;  // quantisation and the six sets' coefficients
constexpr int FirstStepUpStep = LevelsStep + 1;
constexpr int StepUpBounds[] = {0, 10, 14, 17, LpcOrder};  // about equal work per step
constexpr int StepUpSteps = static_cast<int>(std::size(StepUpBounds)) - 1;
constexpr int SetsStep = FirstStepUpStep + StepUpSteps;
constexpr int FirstSubframeStep = SetsStep + 1;  // one subframe's residual each
constexpr int AnalysisSteps = FirstSubframeStep + SubframesPerFrame;
static_assert(FrameSamples % PreFilterChunk == 0 && AnalysisWindowLength % WindowChunk == 0 &&
              AnalysisWindowLength % AutocorrelationChunk == 0);
static_assert(AnalysisSteps <= StepSlots);

void analysisStep(EncoderState& enc, const std::int16_t* pcm, AnalysedFrame& frame, int step) {
    auto& history = enc.speechHistory;
    if (step == ShiftStep) {
        std::memmove(history.data(), &history[FrameSamples], sizeof(double) * NewestFrameOffset);
    } else if (step < FirstWindowStep) {
        // The pre-filter: a zero at DC and a pole at 0.99.
        const int first = PreFilterChunk * (step - FirstPreFilterStep);
        for (int n = first; n < first + PreFilterChunk; ++n) {
            const double x = pcm[n];
            const double y = x - enc.hpPrevInput + HighPassPole * enc.hpPrevOutput;
            enc.hpPrevInput = x;
            enc.hpPrevOutput = y;
            history[NewestFrameOffset + n] = y;
        }
    } else if (step < FirstAutocorrelationStep) {
        const int first = WindowChunk * (step - FirstWindowStep);
        windowSamples(&history[AnalysisWindowOffset], enc.analysisWindow, first, first + WindowChunk,
                      frame.autocorrelation);
    } else if (step < PredictorStep) {
        const int first = AutocorrelationChunk * (step - FirstAutocorrelationStep);
        accumulateAutocorrelation(frame.autocorrelation, first, first + AutocorrelationChunk);
    } else if (step == PredictorStep) {
        frame.firstReflection = expandedPredictor(stagedAutocorrelationResult(frame.autocorrelation),
                                                  enc.expansionFactors, frame.predictor);
    } else if (step == LevelsStep) {
        frame.reflGroups = quantiseLarLevels(
            frame.predictor, {enc.prevLarLevel, enc.prevPrevLarLevel, enc.pendingReflIndex}, frame.staged);
        for (int s = 0; s < SubframesPerFrame; ++s) {
            interpolateReflectionSet(frame.staged, s);
        }
    } else if (step < SetsStep) {
        const int i = step - FirstStepUpStep;
        stepUpOrders(frame.staged, StepUpBounds[i], StepUpBounds[i + 1]);
    } else if (step == SetsStep) {
        frame.sets = stagedLpcSetsResult(frame.staged);
    } else if (step < AnalysisSteps) {
        const int k = step - FirstSubframeStep;
        frame.residual[k] =
            inverseFilter(&history[CodedSubframeOffset + SubframeSamples * k], frame.sets[k], enc.inverseFilterMem);
        frame.weighted[k] = weightCoefficients(frame.sets[k]);
    }
}

void analyseFrame(EncoderState& enc, const std::int16_t* pcm, AnalysedFrame& frame) {
    for (int step = 0; step < AnalysisSteps; ++step) {
        analysisStep(enc, pcm, frame, step);
    }
}

// between(slot) is called after every fourth sample of the weighted synthesis filter.
template <typename Between>
void searchExcitation(EncoderState& enc, const AnalysedFrame& frame, std::uint8_t* out, Between&& between) {
    const double tilt = TiltFactor * enc.prevFirstReflection;
    int slot = 0;
    for (int k = 0; k < SubframesPerFrame; ++k) {
        const Subframe u = analyseSubframe(enc, frame.residual[k], frame.weighted[k], k, tilt);
        advanceAllPoleMemory<SamplesPerStep>(u, frame.weighted[k], enc.weightedSynthMem, [&] { between(slot++); });
    }
    enc.prevFirstReflection = frame.firstReflection;

    FrameParams params;
    params.reflGroups = frame.reflGroups;
    params.lagCode = enc.lagCode;
    params.pitchGainCode = enc.pitchGainCode;
    params.pulseCode = enc.pulseCode;
    params.fixedGainCode = enc.fixedGainCode;
    packFrame(params, out);
}

}  // namespace

void encodeFrames(EncoderState& enc, const std::int16_t* pcm, std::uint8_t* out, std::size_t count) noexcept {
    if (count == 0) {
        return;
    }
    AnalysedFrame* current = &enc.analysed[0];
    AnalysedFrame* next = &enc.analysed[1];
    analyseFrame(enc, pcm, *current);
    for (std::size_t i = 0; i < count; ++i) {
        const std::int16_t* nextPcm = i + 1 < count ? pcm + (i + 1) * FrameSamples : nullptr;
        searchExcitation(enc, *current, out + i * FrameBytes, [&](int slot) {
            if (nextPcm != nullptr && slot < AnalysisSteps) {
                analysisStep(enc, nextPcm, *next, slot);
            }
        });
        std::swap(current, next);
    }
}

}  // namespace nativeaudio::codec
