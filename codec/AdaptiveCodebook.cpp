#include "codec/AdaptiveCodebook.h"

#include <algorithm>
#include <cmath>

#include "codec/Avx2Kernels.h"
#include "codec/GainQuantisers.h"
#include "codec/Lanes.h"

namespace nativeaudio::codec {
namespace {

using ScoreGrid = std::array<std::array<double, PitchSteps>, PitchGroups>;

constexpr int lagCodeOf(int g, int i) {
    return PitchGroupSpan * g + PitchStepSpan * i;
}
constexpr int historyStartOf(int lagCode) {
    return MaxLagCode - lagCode;
}

// 1 / energy of each of the group's 14 vectors after the one-pole filter 1/(1 - tilt z^-1).
// The 14 recursions run side by side; each still follows its own samples in order.
void refreshGroup(InverseEnergyGrid& invEnergy, int g, double tilt, const ExcitationHistory& exc) {
    const double* base = &exc[historyStartOf(lagCodeOf(g, 0))];  // step i starts at base - 3i
    std::array<double, PitchSteps> e{};
    std::array<double, PitchSteps> energy{};
    energy.fill(MinEnergy);
    for (int n = 0; n < SubframeSamples; ++n) {
        for (int i = 0; i < PitchSteps; ++i) {
            double v = tilt * e[i] + base[n - PitchStepSpan * i];
            // A negligible value restarts the recursion and adds nothing (E + 0 == E).
            v = std::fabs(v) > NegligibleMagnitude ? v : 0.0;
            energy[i] = energy[i] + v * v;
            e[i] = v;
        }
    }
    for (int i = 0; i < PitchSteps; ++i) {
        invEnergy[g][i] = 1.0 / energy[i];
    }
}

// One subframe later the history has moved by 40 samples, so grid group g covers what
// group g - 1 covered before; only group 0 is new (all groups in the refresh subframe).
void updateInverseEnergies(InverseEnergyGrid& invEnergy, double tilt, int sf, const ExcitationHistory& exc) {
    if (sf == EnergyRefreshSubframe) {
        for (int g = 0; g < PitchGroups; ++g) {
            refreshGroup(invEnergy, g, tilt, exc);
        }
        return;
    }
    for (int g = PitchGroups - 1; g > 0; --g) {
        invEnergy[g] = invEnergy[g - 1];
    }
    refreshGroup(invEnergy, 0, tilt, exc);
}

// The excitation history reversed and split by residue modulo 3, so that the samples
// exc[A - 3i] of the 14 steps of a group lie side by side: exc[A - 3i] = split[r][q + i]
// with 294 - A = 3q + r.
struct SplitHistory {
    static constexpr int Length = ExcitationHistoryLength / PitchStepSpan + 1;
    std::array<std::array<double, Length>, PitchStepSpan> split{};

    explicit SplitHistory(const ExcitationHistory& exc) {
        for (int t = 0; t < ExcitationHistoryLength; ++t) {
            split[t % PitchStepSpan][t / PitchStepSpan] = exc[ExcitationHistoryLength - 1 - t];
        }
    }
    const double* steps(int a) const {
        const int t = ExcitationHistoryLength - 1 - a;
        return &split[t % PitchStepSpan][t / PitchStepSpan];
    }
};

ScoreGrid scoreCoarseGrid(const Subframe& d, const ExcitationHistory& exc, const InverseEnergyGrid& invEnergy) {
    const SplitHistory history(exc);
    ScoreGrid score{};
    for (int g = 0; g < PitchGroups; ++g) {
        // The 14 correlations of a group advance side by side, each in
        // ascending n.
        constexpr int Pairs = PitchSteps / 2;
        std::array<Lanes2, Pairs> c{};
        const int start = historyStartOf(lagCodeOf(g, 0));
        for (int n = 0; n < SubframeSamples; ++n) {
            const double* v = history.steps(start + n);
            const Lanes2 dn = broadcast(d[n]);
            for (int q = 0; q < Pairs; ++q) {
                c[q] = c[q] + dn * loadLanes(v + 2 * q);
            }
        }
        for (int i = 0; i < PitchSteps; ++i) {
            const double ci = c[i / 2][i % 2];
            score[g][i] = std::fabs(ci) > NegligibleMagnitude ? (ci * invEnergy[g][i]) * ci : 0.0;
        }
    }
    return score;
}

// Takes the best remaining grid point (first wins) and marks it taken.
int takeBestLag(ScoreGrid& score) {
    double best = NotYetBest;
    int bestG = 0;
    int bestI = 0;
    for (int g = 0; g < PitchGroups; ++g) {
        for (int i = 0; i < PitchSteps; ++i) {
            if (score[g][i] > best) {
                best = score[g][i];
                bestG = g;
                bestI = i;
            }
        }
    }
    score[bestG][bestI] = NotYetBest;
    return lagCodeOf(bestG, bestI);
}

// The five picks of five successive takeBestLag scans, found in one pass: the best five
// grid points by score, an earlier point first among equal scores. Points a scan can never
// take (not above NotYetBest, such as NaN) are skipped; should fewer than five remain, the
// scans themselves decide.
std::array<int, PitchPicks> bestLags(ScoreGrid& score) {
    std::array<double, PitchPicks> top{};
    std::array<int, PitchPicks> lag{};
    int count = 0;
    for (int g = 0; g < PitchGroups; ++g) {
        for (int i = 0; i < PitchSteps; ++i) {
            const double v = score[g][i];
            if (!(v > NotYetBest) || (count == PitchPicks && !(v > top[PitchPicks - 1]))) {
                continue;
            }
            int pos = count < PitchPicks ? count : PitchPicks - 1;
            while (pos > 0 && top[pos - 1] < v) {
                top[pos] = top[pos - 1];
                lag[pos] = lag[pos - 1];
                --pos;
            }
            top[pos] = v;
            lag[pos] = lagCodeOf(g, i);
            count = count < PitchPicks ? count + 1 : count;
        }
    }
    if (count < PitchPicks) {
        for (int& l : lag) {
            l = takeBestLag(score);
        }
    }
    return lag;
}

}  // namespace

LagCandidateList coarsePitchSearch(const Subframe& d, double tilt, int sf, const ExcitationHistory& exc,
                                   InverseEnergyGrid& invEnergy) {
#if defined(NATIVEAUDIO_HAVE_AVX2_PATH)
    ScoreGrid score{};
    if (activeCodecPath() == CodecPath::Avx2) {
        // The same groups as updateInverseEnergies refreshes, after the same shift.
        if (sf != EnergyRefreshSubframe) {
            for (int g = PitchGroups - 1; g > 0; --g) {
                invEnergy[g] = invEnergy[g - 1];
            }
        }
        const int last = sf == EnergyRefreshSubframe ? PitchGroups - 1 : 0;
        score = avx2::refreshAndScoreCoarseGrid(d, tilt, 0, last, exc, invEnergy);
    } else {
        updateInverseEnergies(invEnergy, tilt, sf, exc);
        score = scoreCoarseGrid(d, exc, invEnergy);
    }
#else
    updateInverseEnergies(invEnergy, tilt, sf, exc);
    ScoreGrid score = scoreCoarseGrid(d, exc, invEnergy);
#endif
    LagCandidateList candidates{};
    const std::array<int, PitchPicks> picks = bestLags(score);
    for (int r = 0; r < PitchPicks; ++r) {
        const int first = std::max(picks[r] - 1, 0);
        for (int t = 0; t < 3; ++t) {
            candidates[3 * r + t] = first + t;
        }
    }
    return candidates;
}

PitchChoice finePitchSearch(const LagCandidateList& candidates, const Subframe& h, const Subframe& x,
                            const ExcitationHistory& exc) {
#if defined(NATIVEAUDIO_HAVE_AVX2_PATH)
    if (activeCodecPath() == CodecPath::Avx2) {
        return avx2::finePitchSearch(candidates, h, x, exc);
    }
#endif
    double best = NotYetBest;
    int chosen = 0;
    double unquantisedGain = 0.0;
    Subframe y{};
    int previousStart = -1;
    for (int j = 0; j < LagCandidates; ++j) {
        const int s = historyStartOf(candidates[j]);
        if (j > 0 && s == previousStart - 1) {
            // One sample longer than the previous lag: shift its filtered vector.
            const double first = exc[s];
            for (int n = SubframeSamples - 1; n > 0; --n) {
                y[n] = first * h[n] + y[n - 1];
            }
            y[0] = first * h[0];
        } else {
            y = convolve(h, &exc[s]);
        }
        previousStart = s;

        double c = 0.0;
        double energy = MinEnergy;
        for (int n = 0; n < SubframeSamples; ++n) {
            c = c + x[n] * y[n];
        }
        for (int n = 0; n < SubframeSamples; ++n) {
            energy = energy + y[n] * y[n];
        }
        const double score = c * c / energy;
        if (score > best) {
            best = score;
            chosen = j;
            unquantisedGain = c / energy;
        }
    }
    const QuantisedGain gp = quantisePitchGain(unquantisedGain);
    return {candidates[chosen], gp.code, gp.gain};
}

Subframe adaptiveVector(const ExcitationHistory& history, std::int32_t lagCode) {
    Subframe v{};
    const int start = historyStartOf(lagCode);
    for (int n = 0; n < SubframeSamples; ++n) {
        v[n] = history[start + n];
    }
    return v;
}

Subframe removePitchContribution(const Subframe& v, double gp, const Subframe& h, const Subframe& x) {
    const Subframe filtered = convolve(h, v.data());
    Subframe x2{};
    for (int n = 0; n < SubframeSamples; ++n) {
        x2[n] = x[n] - filtered[n] * gp;
    }
    return x2;
}

}  // namespace nativeaudio::codec
