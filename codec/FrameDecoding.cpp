// Decoder. A frame is first prepared (its six predictors and its excitation, none of which
// depend on the synthesis output) and then synthesised. The synthesis is one chain of
// dependent multiplications and additions that leaves most of the processor idle, so when
// several frames are decoded, the next frame is prepared in small steps placed between the
// samples of the current one, and the processor runs those steps while the chain waits.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <utility>

#include "codec/AdaptiveCodebook.h"
#include "codec/Filters.h"
#include "codec/FixedCodebook.h"
#include "codec/FrameBitstream.h"
#include "codec/GainQuantisers.h"
#include "codec/CodecState.h"
#include "codec/FiniteValues.h"
#include "codec/PcmConversion.h"
#include "codec/SpeechCodec.h"
#include "codec/SquareRoot.h"

namespace nativeaudio::codec {
namespace {

// Synthesised samples between two preparation steps; each step is small enough for the
// processor to run it alongside the few samples' worth of the chain it holds at a time.
constexpr int SamplesPerStep = 8;
constexpr int StepSlots = FrameSamples / SamplesPerStep;

// The preparation of a frame, step by step.
constexpr int ReceiveStep = 0;                 // unpacking and levels
constexpr int FirstSetStep = ReceiveStep + 1;  // one set's coefficients each
constexpr int FirstStepUpStep = FirstSetStep + SubframesPerFrame;
constexpr int StepUpBounds[] = {0, 10, 14, 17, LpcOrder};  // about equal work per step
constexpr int StepUpSteps = static_cast<int>(std::size(StepUpBounds)) - 1;
constexpr int SetsStep = FirstStepUpStep + StepUpSteps;
constexpr int FirstExcitationStep = SetsStep + 1;  // one subframe each
constexpr int HistoryStep = FirstExcitationStep + SubframesPerFrame;
constexpr int PreparationSteps = HistoryStep + 1;
static_assert(PreparationSteps <= StepSlots);

void decodeSubframeExcitation(DecoderState& dec, PreparedFrame& frame, int k) {
    const FrameParams& params = frame.params;
    const double gp = decodePitchGain(params.pitchGainCode[k]);
    const double gc = decodeFixedGain(params.fixedGainCode[k], k, dec.previousFixedGain);
    dec.previousFixedGain = gc;

    PulseAmplitudes amplitudes{};
    int p = 0;
    decodePulses(params.pulseCode[k], amplitudes, p);
    const Subframe c = placePulses(amplitudes, p);
    // The history as it stands at subframe k starts 40k samples into the frame's buffer.
    const double* v = &frame.excitation[SubframeSamples * k + adaptiveVectorStart(params.lagCode[k])];
    double* e = &frame.excitation[ExcitationHistoryLength + SubframeSamples * k];
    for (int n = 0; n < SubframeSamples; ++n) {
        e[n] = gc * c[n] + gp * v[n];
    }
    if (frame.limited) {
        for (int n = 0; n < SubframeSamples; ++n) {
            frame.fixedPart[SubframeSamples * k + n] = gc * c[n];
        }
    }
}

void prepareStep(DecoderState& dec, const std::uint8_t* in, PreparedFrame& frame, int step) {
    if (step == ReceiveStep) {
        frame.limited = dec.limitedFrames > 0;
        unpackFrame(in, frame.params);
        receiveLarLevels(frame.params.reflGroups, dec.curLarLevel, dec.decPrevLarLevel, frame.staged);
        std::memcpy(frame.excitation.data(), dec.excitationHistory.data(), sizeof dec.excitationHistory);
    } else if (step < FirstStepUpStep) {
        interpolateReflectionSet(frame.staged, step - FirstSetStep);
    } else if (step < SetsStep) {
        const int i = step - FirstStepUpStep;
        stepUpOrders(frame.staged, StepUpBounds[i], StepUpBounds[i + 1]);
    } else if (step == SetsStep) {
        frame.sets = stagedLpcSetsResult(frame.staged);
    } else if (step < HistoryStep) {
        decodeSubframeExcitation(dec, frame, step - FirstExcitationStep);
    } else if (step == HistoryStep) {
        std::memcpy(dec.excitationHistory.data(), &frame.excitation[FrameSamples], sizeof dec.excitationHistory);
        if (dec.limitedFrames > 0) {
            --dec.limitedFrames;
        }
        frame.stateFinite = allFinite(dec.excitationHistory) && std::isfinite(dec.previousFixedGain);
    }
}

void prepareFrame(DecoderState& dec, const std::uint8_t* in, PreparedFrame& frame) {
    for (int step = 0; step < PreparationSteps; ++step) {
        prepareStep(dec, in, frame, step);
    }
}

double frameMeanSquare(const double* y) {
    double sum = 0.0;
    for (int n = 0; n < FrameSamples; ++n) {
        sum += y[n] * y[n];
    }
    return sum / FrameSamples;
}

// A frame received after a loss comes out no louder than the speech before the loss, or
// than its fixed codebook part alone through its predictors, whichever is louder: the
// part of its excitation that does not depend on the guessed history. When it would, its
// output and the excitation history are scaled down together.
void holdLevelAfterLoss(DecoderState& dec, const PreparedFrame& frame, double* y) {
    std::array<double, FrameSamples> fixedOutput;
    FilterMemory memory{};
    for (int k = 0; k < SubframesPerFrame; ++k) {
        Subframe in;
        for (int n = 0; n < SubframeSamples; ++n) {
            in[n] = frame.fixedPart[SubframeSamples * k + n];
        }
        const Subframe out = allPoleFilter(in, frame.sets[k], memory);
        for (int n = 0; n < SubframeSamples; ++n) {
            fixedOutput[SubframeSamples * k + n] = out[n];
        }
    }
    const double ceiling =
        std::max(dec.levelBeforeLoss, FixedPartHeadroom * FixedPartHeadroom * frameMeanSquare(fixedOutput.data()));
    const double level = frameMeanSquare(y);
    if (level <= ceiling) {
        return;
    }
    const double scale = squareRoot(ceiling / level);
    for (int n = 0; n < FrameSamples; ++n) {
        y[n] = scale * y[n];
    }
    for (double& e : dec.excitationHistory) {
        e = scale * e;
    }
}

// y[n] = e[n] + c[0]*y[n-1] + ... + c[19]*y[n-20], left to right, with the subframe's
// predictor; between(slot) is called after every eighth sample. The newest output stays in
// a register: reading it back through memory would lengthen the chain.
template <typename Between>
void synthesiseFrame(DecoderState& dec, const PreparedFrame& frame, std::int16_t* pcm, Between&& between) {
    // Past outputs, oldest first, then the frame's 240.
    std::array<double, LpcOrder + FrameSamples> trace;
    auto& mem = dec.synthesisMemory;
    for (int j = 0; j < LpcOrder; ++j) {
        trace[LpcOrder - 1 - j] = mem[j];
    }
    double newest = mem[0];
    const double* e = &frame.excitation[ExcitationHistoryLength];
    int slot = 0;
    for (int k = 0; k < SubframesPerFrame; ++k) {
        const LpcSet& c = frame.sets[k];
        for (int n0 = SubframeSamples * k; n0 < SubframeSamples * (k + 1); n0 += SamplesPerStep) {
            for (int n = n0; n < n0 + SamplesPerStep; ++n) {
                const double y = allPoleOutput(e[n], c, newest, &trace[LpcOrder - 1 + n]);
                trace[LpcOrder + n] = y;
                newest = y;
            }
            between(slot++);
        }
    }
    if (frame.limited) {
        holdLevelAfterLoss(dec, frame, &trace[LpcOrder]);
    }
    for (int j = 0; j < LpcOrder; ++j) {
        mem[j] = trace[LpcOrder + FrameSamples - 1 - j];
    }
    for (int n = 0; n < FrameSamples; ++n) {
        pcm[n] = toPcmSample(trace[LpcOrder + n]);
    }
    auto& history = dec.outputHistory;
    std::memmove(history.data(), &history[FrameSamples], sizeof(double) * (OutputHistoryLength - FrameSamples));
    std::memcpy(&history[OutputHistoryLength - FrameSamples], &trace[LpcOrder], sizeof(double) * FrameSamples);
}

// A damaged stream can drive the state to infinity, after which the decoder would stay
// silent for good; starting afresh lets the following frames decode normally.
bool resetIfNotFinite(DecoderState& dec, const PreparedFrame& frame) {
    if (frame.stateFinite && allFinite(dec.synthesisMemory)) {
        return false;
    }
    resetDecoder(dec);
    return true;
}

// Frames the encoder can have written, all of them, as one run.
void decodeReceivedFrames(DecoderState& dec, const std::uint8_t* in, std::int16_t* pcm, std::size_t count) {
    const JoinAfterLoss join = joinAfterLoss(dec);
    resumeAfterLoss(dec, in);
    dec.concealedFrames = 0;
    PreparedFrame* current = &dec.prepared[0];
    PreparedFrame* next = &dec.prepared[1];
    prepareFrame(dec, in, *current);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* nextIn = i + 1 < count ? in + (i + 1) * FrameBytes : nullptr;
        // A frame whose level may be held changes the state the next frame predicts from
        // after its synthesis: the next frame is prepared afterwards.
        const bool preparedAlongside = !current->limited;
        synthesiseFrame(dec, *current, pcm + i * FrameSamples, [&](int slot) {
            if (preparedAlongside && nextIn != nullptr && slot < PreparationSteps) {
                prepareStep(dec, nextIn, *next, slot);
            }
        });

        if (i == 0) {
            applyJoin(join, pcm);
        }
        // The next frame was prepared from the state before the reset: prepare it afresh.
        if ((resetIfNotFinite(dec, *current) || !preparedAlongside) && nextIn != nullptr) {
            prepareFrame(dec, nextIn, *next);
        }
        std::swap(current, next);
    }
}

}  // namespace

// A frame that the encoder cannot have written is damaged: it is concealed as a lost one,
// since decoding it would put its wild gains into the state the next frames predict from.
void decodeFrames(DecoderState& dec, const std::uint8_t* in, std::int16_t* pcm, std::size_t count) noexcept {
    std::size_t i = 0;
    while (i < count) {
        if (!encoderCouldWrite(in + i * FrameBytes)) {
            concealFrame(dec, pcm + i * FrameSamples);
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < count && encoderCouldWrite(in + end * FrameBytes)) {
            ++end;
        }
        decodeReceivedFrames(dec, in + i * FrameBytes, pcm + i * FrameSamples, end - i);
        i = end;
    }
}

}  // namespace nativeaudio::codec
