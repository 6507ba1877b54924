#pragma once
// Fixed sizes and numeric conventions of the speech codec, in one place.

#include <cstddef>
#include <cstdint>

#include "codec/FrameFormat.h"

namespace nativeaudio::codec {

// Frame geometry: six 40-sample subframes per frame.
inline constexpr int SubframeSamples = 40;
inline constexpr int SubframesPerFrame = 6;

// Order of the linear predictor and of every weighting/synthesis filter.
inline constexpr int LpcOrder = 20;

// Encoder speech history: three frames of pre-filtered input plus 20 samples of lead-in.
inline constexpr int SpeechHistoryLength = 740;
inline constexpr int NewestFrameOffset = 500;     // the current call's samples start here
inline constexpr int CodedSubframeOffset = 20;    // subframe k of the coded frame starts at 20 + 40k
inline constexpr int AnalysisWindowOffset = 280;  // the 400-sample analysis window starts here
inline constexpr int AnalysisWindowLength = 400;
inline constexpr int AutocorrelationLags = LpcOrder + 1;

// Excitation history: the largest lag code (255) plus one subframe.
inline constexpr int ExcitationHistoryLength = 295;
inline constexpr int MaxLagCode = 255;
inline constexpr int MinLag = 40;

// Coarse pitch grid: six groups of 14 steps, lag codes 40*g + 3*i.
inline constexpr int PitchGroups = 6;
inline constexpr int PitchSteps = 14;
inline constexpr int PitchGroupSpan = 40;
inline constexpr int PitchStepSpan = 3;
inline constexpr int PitchPicks = 5;
inline constexpr int LagCandidates = 15;         // each pick plus its two neighbours
inline constexpr int EnergyRefreshSubframe = 3;  // subframe in which all coarse energies are recomputed

// Fixed codebook: five ternary pulses at p, p+8, ..., p+32 for a phase p of 0..7.
inline constexpr int PulsePhases = 8;
inline constexpr int PulsesPerSubframe = 5;
inline constexpr int PulseSpacing = 8;
inline constexpr int PulseCandidateCount = 16;
inline constexpr int PreselectedCandidates = 5;
inline constexpr int NoPulseDigits = 242;  // base-3 number 22222: all five pulses absent

// Reflection coefficient quantiser: 49 levels shared by 20 coefficient windows.
inline constexpr int ReflectionLevels = 49;
inline constexpr int ZeroReflectionLevel = 21;
inline constexpr int ReflectionGroups = 9;

// Pre-filter: a zero at DC and a pole at 0.99.
inline constexpr double HighPassPole = 0.99;
// Bandwidth expansion of the analysed predictor: coefficient j is scaled by 0.9883^(j+1).
inline constexpr double BandwidthExpansion = 0.9883;
// Perceptual weighting A(z/0.8): coefficient j is scaled by 0.8^(j+1).
inline constexpr double WeightingFactor = 0.8;
// The spectral tilt of a frame is 0.8 times the previous frame's first reflection coefficient.
inline constexpr double TiltFactor = 0.8;
// Interpolation weight per subframe step on log-area ratios.
inline constexpr double InterpolationStep = 0.16666666666666666;
// Unstable step-down order: its reflection coefficient is replaced by this value.
inline constexpr double UnstableReflection = 0.98;
// Hamming window of period 400: 0.54 - 0.46 cos(n * 0.0025 * 6.283185307), squared.
inline constexpr double HammingOffset = 0.54;
inline constexpr double HammingSlope = 0.46;
inline constexpr double HammingStep = 0.0025;
inline constexpr double HammingTwoPi = 6.283185307;

// Starting best of every maximum search, and the mark of a value already taken.
inline constexpr double NotYetBest = -3.4028234663852886e38;
// Starting value of every energy used as a divisor (2^-126).
inline constexpr double MinEnergy = 1.1754943508222875e-38;
// Initial inverse energy of the coarse pitch grid.
inline constexpr double InitialInverseEnergy = 3.40282e38;
// Correlations and tilt-filtered samples at or below this magnitude count as zero.
inline constexpr double NegligibleMagnitude = 1e-17;

// The frames after a lost or damaged frame predict from an excitation history that was
// guessed, and the pitch gains sent for the true history (up to 173 where it was nearly
// silent) can blow the guess up to full scale. The first LimitedFramesAfterLoss frames
// received after a loss come out no louder than the last frame decoded before it, or than
// FixedPartHeadroom times what their fixed codebook part alone gives, the part of their
// excitation that does not depend on the history, whichever is louder.
inline constexpr int LimitedFramesAfterLoss = 8;
inline constexpr double FixedPartHeadroom = 4.0;

// Decoded PCM is clipped to this magnitude before truncation toward zero.
inline constexpr double PcmLimit = 32767.0;

}  // namespace nativeaudio::codec
