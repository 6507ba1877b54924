#pragma once
// Adaptive codebook: the pitch lag and signed pitch gain of a subframe.

#include <array>
#include <cstdint>

#include "codec/CodecConstants.h"
#include "codec/Filters.h"

namespace nativeaudio::codec {

using ExcitationHistory = std::array<double, ExcitationHistoryLength>;
using InverseEnergyGrid = std::array<std::array<double, PitchSteps>, PitchGroups>;
using LagCandidateList = std::array<std::int32_t, LagCandidates>;

struct PitchChoice {
    std::int32_t lagCode;
    std::int32_t pitchGainCode;
    double gain;  // quantised
};

// Scores the 84-lag coarse grid (exact correlations from d, tilt-filtered energies carried
// between subframes) and returns the five best picks with their neighbours.
LagCandidateList coarsePitchSearch(const Subframe& d, double tilt, int sf, const ExcitationHistory& exc,
                                   InverseEnergyGrid& invEnergy);

// Filters the 15 candidates exactly and picks the best with its quantised gain.
PitchChoice finePitchSearch(const LagCandidateList& candidates, const Subframe& h, const Subframe& x,
                            const ExcitationHistory& exc);

// The excitation (lagCode + 40) samples before each sample of the subframe.
Subframe adaptiveVector(const ExcitationHistory& history, std::int32_t lagCode);
// Where that vector starts in the history.
constexpr int adaptiveVectorStart(std::int32_t lagCode) {
    return MaxLagCode - lagCode;
}

// x2[n] = x[n] - (h * v)[n] * gp.
Subframe removePitchContribution(const Subframe& v, double gp, const Subframe& h, const Subframe& x);

}  // namespace nativeaudio::codec
