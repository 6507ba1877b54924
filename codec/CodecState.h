#pragma once
// The encoder's and the decoder's state, for the codec's own files (and its tests): each is
// plain data, with nothing that points into itself, so that it lives in whatever memory its
// user provides and may be copied byte for byte.

#include <array>
#include <cstdint>
#include <type_traits>

#include "codec/CodecConstants.h"
#include "codec/FrameParams.h"
#include "codec/LpcAnalysis.h"
#include "codec/ReflectionCoding.h"

namespace nativeaudio::codec {

// The part of a frame's encoding that depends only on its speech: the spectral analysis, the
// quantised reflection coefficients, and each subframe's predictor, residual and weighted
// predictor. Working storage of the encoder, not state.
struct AnalysedFrame {
    StagedAutocorrelation autocorrelation;
    LpcSet predictor{};
    double firstReflection = 0.0;
    ReflGroups reflGroups{};
    StagedLpcSets staged;
    LpcSets sets{};
    std::array<Subframe, SubframesPerFrame> residual{};
    LpcSets weighted{};
};

// Encoder state, carried from frame to frame; never reset (a new stream gets a new encoder).
struct EncoderState {
    std::array<double, SpeechHistoryLength> speechHistory{};
    std::array<std::array<double, PitchSteps>, PitchGroups> invEnergy{};
    std::array<double, LpcOrder> weightedSynthMem{};
    std::array<double, LpcOrder> weightedSpeechMem{};
    std::array<double, ExcitationHistoryLength> excHistory{};
    std::array<double, LpcOrder> inverseFilterMem{};
    // Log-area ratios of the sets quantised one and two calls back, held as the grid levels
    // they come from (level 21 has a log-area ratio of exactly 0).
    std::array<std::int32_t, LpcOrder> prevLarLevel{};
    std::array<std::int32_t, LpcOrder> prevPrevLarLevel{};
    std::array<std::int32_t, LpcOrder> pendingReflIndex{};
    std::array<double, AnalysisWindowLength> analysisWindow{};
    std::array<double, LpcOrder> expansionFactors{};
    std::array<std::int32_t, SubframesPerFrame> lagCode{};
    std::array<std::int32_t, SubframesPerFrame> pitchGainCode{};
    std::array<std::int32_t, SubframesPerFrame> pulseCode{};
    std::array<std::int32_t, SubframesPerFrame> fixedGainCode{};
    double hpPrevInput = 0.0;
    double hpPrevOutput = 0.0;
    double prevFirstReflection = 0.0;
    double prevFixedGain = 0.0;
    // Working storage, kept here so that no frame allocates: the fixed codebook search's
    // candidates, and the frames being analysed (encodeFrames analyses the next while the
    // current one is searched).
    std::array<std::array<std::int32_t, SubframeSamples>, PulseCandidateCount> pulseCandidates{};
    std::array<AnalysedFrame, 2> analysed{};
};

// A received frame made ready for synthesis: everything that does not depend on the
// synthesis filter's output. Working storage of the decoder, not state.
struct PreparedFrame {
    FrameParams params;
    StagedLpcSets staged;
    LpcSets sets{};
    // The excitation history at the frame's start followed by the frame's 240 samples.
    std::array<double, ExcitationHistoryLength + FrameSamples> excitation{};
    bool stateFinite = true;  // excitation history and fixed gain after this frame
    // Received after a loss: its level is held (see limitedFrames), and its fixed codebook
    // part kept for that.
    bool limited = false;
    std::array<double, FrameSamples> fixedPart{};
};

// Decoded output kept for concealment: enough for the longest pitch lag and a window.
inline constexpr int OutputHistoryLength = 480;

// Decoder state, cleared by resetDecoder.
struct DecoderState {
    std::array<double, ExcitationHistoryLength> excitationHistory{};
    std::array<double, LpcOrder> synthesisMemory{};
    // Log-area ratios of the current and previous frame, as grid levels.
    std::array<std::int32_t, LpcOrder> curLarLevel{};
    std::array<std::int32_t, LpcOrder> decPrevLarLevel{};
    double previousFixedGain = 0.0;
    // Frames concealed since the last one decoded (counted up to 4), and the last output
    // samples, oldest first, before conversion to PCM: what concealment goes on from.
    std::int32_t concealedFrames = 0;
    std::array<double, OutputHistoryLength> outputHistory{};
    // Frames still to be received after a loss whose level is held (see
    // LimitedFramesAfterLoss), and the mean square of the last frame decoded before it.
    std::int32_t limitedFrames = 0;
    double levelBeforeLoss = 0.0;
    // The excitation history before the first lost frame, and the period and gain with which
    // concealment repeated it.
    std::array<double, ExcitationHistoryLength> excitationBeforeLoss{};
    std::int32_t lagBeforeLoss = 0;
    double gainBeforeLoss = 0.0;
    // Working storage: the frames being prepared and synthesised (decodeFrames prepares the
    // next while the current one is synthesised).
    std::array<PreparedFrame, 2> prepared{};
};

static_assert(std::is_trivially_copyable_v<EncoderState> && std::is_trivially_copyable_v<DecoderState>,
              "a codec state is copied and placed byte for byte");

// The first frame received after a loss starts as a cross-fade from the concealment's
// continuation into the decoded samples, so that it joins without a step.
inline constexpr int JoinSamples = 40;
struct JoinAfterLoss {
    bool active = false;
    std::array<double, JoinSamples> continuation{};
};
// Taken before the frame is decoded; inactive when no frame was concealed before it.
JoinAfterLoss joinAfterLoss(const DecoderState& dec) noexcept;
// Prepares the state for the first frame received after a loss (nothing when no frame was
// concealed before it): the predictor it interpolates from and the excitation history it
// predicts from are set to the best guess of the lost frame's. After joinAfterLoss.
void resumeAfterLoss(DecoderState& dec, const std::uint8_t* frame) noexcept;
// Cross-fades the frame's first samples from the continuation.
void applyJoin(const JoinAfterLoss& join, std::int16_t* pcm) noexcept;

// Searches subframe sf's excitation, records its codes in the state and returns it.
Subframe analyseSubframe(EncoderState& enc, const Subframe& residual, const LpcSet& aw, int sf, double tilt);

}  // namespace nativeaudio::codec
