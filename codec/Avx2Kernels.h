#pragma once
// Four-lane AVX2 versions of the codec's hottest independent sums. Each gives exactly the
// result of the portable function it replaces; call them only when activeCodecPath() is
// CodecPath::Avx2.

#include <array>

#include "codec/AdaptiveCodebook.h"
#include "codec/CodecPath.h"
#include "codec/Filters.h"
#include "codec/FixedCodebook.h"
#include "codec/LpcAnalysis.h"
#include "codec/ReflectionCoding.h"

namespace nativeaudio::codec::avx2 {

using ScoreGrid = std::array<std::array<double, PitchSteps>, PitchGroups>;
using TiltedEnergies = std::array<double, PulseCandidateCount>;

Subframe convolve(const Subframe& h, const double* v);
Subframe backwardFilter(const Subframe& s, const Subframe& h);
void allPoleFilter3(const LpcSet& c, FilterLane a, FilterLane b, FilterLane d);

// Refreshes the inverse energies of groups first..last, then scores the whole coarse grid.
ScoreGrid refreshAndScoreCoarseGrid(const Subframe& d, double tilt, int first, int last, const ExcitationHistory& exc,
                                    InverseEnergyGrid& invEnergy);

void accumulateAutocorrelation(StagedAutocorrelation& staged, int first, int last);
Subframe inverseFilter(const double* x, const LpcSet& a, FilterMemory& mem);

// Step-up recursion of the six interpolated sets.
LpcSets stepUpSets(const std::array<Coefficients, SubframesPerFrame>& c);
void stepUpOrders(StagedLpcSets& staged, int first, int last);

PitchChoice finePitchSearch(const LagCandidateList& candidates, const Subframe& h, const Subframe& x,
                            const ExcitationHistory& exc);

PulseChoice selectPulseCandidate(const PulseCandidates& candidates, int p, const Preselection& picks, const Subframe& h,
                                 const Subframe& x2, int sf, double prevFixedGain);

// Energies of the 16 pulse candidates after the one-pole filter 1/(1 - tilt z^-1).
TiltedEnergies tiltedCandidateEnergies(const PulseCandidates& candidates, int p, double tilt);

}  // namespace nativeaudio::codec::avx2
