#pragma once
// One instance of the speech codec: 240 samples of 16 kHz PCM <-> one 30-byte frame.
//
// The encoder and decoder halves are independent. Neither allocates nor fails; an
// instance is used from one thread at a time.

#include <array>
#include <cstddef>
#include <cstdint>

#include "codec/CodecConstants.h"
#include "codec/FrameParams.h"
#include "codec/LpcAnalysis.h"
#include "codec/ReflectionCoding.h"

namespace nativeaudio::codec {

// Encoder state, carried from frame to frame; never reset (a new stream gets a new codec).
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
    // Working storage of the fixed codebook search, kept here so that no frame allocates.
    std::array<std::array<std::int32_t, SubframeSamples>, PulseCandidateCount> pulseCandidates{};
};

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

// Decoder state, cleared by resetDecoder.
struct DecoderState {
    std::array<double, ExcitationHistoryLength> excitationHistory{};
    std::array<double, LpcOrder> synthesisMemory{};
    // Log-area ratios of the current and previous frame, as grid levels.
    std::array<std::int32_t, LpcOrder> curLarLevel{};
    std::array<std::int32_t, LpcOrder> decPrevLarLevel{};
    double previousFixedGain = 0.0;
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
};

class SpeechCodec {
public:
    SpeechCodec();
    virtual ~SpeechCodec() = default;

    // Encodes 240 samples into one 30-byte frame. The frame written by call n codes the
    // samples given to call n-2.
    void encodeFrame(const std::int16_t* pcm, std::uint8_t* out);

    // Encodes `count` consecutive frames of 240 samples into 30 bytes each: the same as
    // encodeFrame on each in turn, but faster, since each frame's speech is analysed while
    // the excitation of the one before it is being searched.
    void encodeFrames(const std::int16_t* pcm, std::uint8_t* out, std::size_t count);

    // Decodes one 30-byte frame (any 30 bytes) into 240 samples.
    void decodeFrame(const std::uint8_t* in, std::int16_t* pcm);

    // Decodes `count` consecutive frames into 240 samples each: the same as decodeFrame on
    // each in turn, but faster, since each frame is prepared while the one before it is
    // being synthesised.
    void decodeFrames(const std::uint8_t* in, std::int16_t* pcm, std::size_t count);

    // Returns the decoder half to its constructed state; the encoder half is untouched.
    void resetDecoder();

    const EncoderState& encoderState() const { return enc_; }
    const DecoderState& decoderState() const { return dec_; }

private:
    void analysisStep(const std::int16_t* pcm, AnalysedFrame& frame, int step);
    void analyseFrame(const std::int16_t* pcm, AnalysedFrame& frame);
    // Searches subframe sf's excitation, records its codes and returns it.
    Subframe analyseSubframe(const Subframe& residual, const LpcSet& aw, int sf, double tilt);
    template <typename Between>
    void searchExcitation(const AnalysedFrame& frame, std::uint8_t* out, Between&& between);
    void prepareStep(const std::uint8_t* in, PreparedFrame& frame, int step);
    void prepareFrame(const std::uint8_t* in, PreparedFrame& frame);
    void decodeSubframeExcitation(PreparedFrame& frame, int k);
    template <typename Between>
    void synthesiseFrame(const PreparedFrame& frame, std::int16_t* pcm, Between&& between);
    bool resetIfNotFinite(const PreparedFrame& frame);  // true if it reset the decoder

    EncoderState enc_;
    DecoderState dec_;
    std::array<PreparedFrame, 2> prepared_{};
    std::array<AnalysedFrame, 2> analysed_{};
};

}  // namespace nativeaudio::codec
