#include "codec/Avx2Kernels.h"

#if defined(NATIVEAUDIO_HAVE_AVX2_PATH)

#include <cstring>

#include "codec/GainQuantisers.h"

// Every function here is built for AVX2 only (not FMA): four doubles per instruction, each
// lane computed with exactly the multiplications and additions of the portable code.
#define AVX2_FUNCTION __attribute__((target("avx2")))
#define AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

namespace nativeaudio::codec::avx2 {
namespace {

using Lanes4 = double __attribute__((vector_size(4 * sizeof(double))));

AVX2_INLINE Lanes4 load4(const double* p) {
    Lanes4 r;
    std::memcpy(&r, p, sizeof r);
    return r;
}

AVX2_INLINE void store4(double* p, Lanes4 v) {
    std::memcpy(p, &v, sizeof v);
}

AVX2_INLINE Lanes4 broadcast4(double x) {
    return Lanes4{x, x, x, x};
}

// Eight sums side by side, as two groups of four lanes.
constexpr int Block = 8;
constexpr int BlockQuads = Block / 4;

// h[i] for i in -8..39 (zero below 0), and h[-i] for i in -39..8 (zero above 0).
struct PaddedResponse {
    std::array<double, Block + SubframeSamples> forward{};
    std::array<double, SubframeSamples + Block> reversed{};
    explicit PaddedResponse(const Subframe& h) {
        for (int n = 0; n < SubframeSamples; ++n) {
            forward[Block + n] = h[n];
            reversed[SubframeSamples - 1 - n] = h[n];
        }
    }
    const double* at(int i) const { return &forward[Block + i]; }
    const double* negatedAt(int i) const { return &reversed[SubframeSamples - 1 + i]; }
};

// The excitation history reversed and split by residue modulo 3: exc[a - 3i] = steps(a)[i].
struct SplitHistory {
    static constexpr int Length = ExcitationHistoryLength / PitchStepSpan + 1;
    std::array<std::array<double, Length>, PitchStepSpan> split{};

    explicit SplitHistory(const ExcitationHistory& exc) {
        for (int r = 0; r < PitchStepSpan; ++r) {
            for (int q = 0, t = r; t < ExcitationHistoryLength; ++q, t += PitchStepSpan) {
                split[r][q] = exc[ExcitationHistoryLength - 1 - t];
            }
        }
    }
};

// steps(a), steps(a + 1), ... of a SplitHistory without a division per step.
class StepCursor {
public:
    StepCursor(const SplitHistory& history, int a) : history_(history) {
        const int t = ExcitationHistoryLength - 1 - a;
        r_ = t % PitchStepSpan;
        q_ = t / PitchStepSpan;
    }
    const double* steps() const { return &history_.split[r_][q_]; }
    void advance() {
        if (r_ == 0) {
            r_ = PitchStepSpan - 1;
            --q_;
        } else {
            --r_;
        }
    }

private:
    const SplitHistory& history_;
    int r_;
    int q_;
};

// The 14 steps of a pitch group run in 16 lanes; the last two read real history samples
// (exc[a - 42], exc[a - 45], never before its start) and their results are dropped.
constexpr int StepQuads = (PitchSteps + 3) / 4;
static_assert(MaxLagCode - PitchGroupSpan * (PitchGroups - 1) - PitchStepSpan * (4 * StepQuads - 1) >= 0);

constexpr int historyStartOf(int g) {
    return MaxLagCode - PitchGroupSpan * g;
}

AVX2_INLINE void refreshGroup(const SplitHistory& history, int g, double tilt, InverseEnergyGrid& invEnergy) {
    const Lanes4 tilts = broadcast4(tilt);
    const Lanes4 limit = broadcast4(NegligibleMagnitude);
    const Lanes4 zero = broadcast4(0.0);
    Lanes4 e[StepQuads] = {};
    Lanes4 energy[StepQuads];
    for (Lanes4& q : energy) {
        q = broadcast4(MinEnergy);
    }
    StepCursor cursor(history, historyStartOf(g));
    for (int n = 0; n < SubframeSamples; ++n, cursor.advance()) {
        const double* x = cursor.steps();
        for (int q = 0; q < StepQuads; ++q) {
            Lanes4 v = tilts * e[q] + load4(x + 4 * q);
            // |v| > limit, false for NaN as in the portable code.
            const auto keep = (v > limit) | (v < -limit);
            v = keep ? v : zero;
            energy[q] = energy[q] + v * v;
            e[q] = v;
        }
    }
    double inverse[4 * StepQuads];
    for (int q = 0; q < StepQuads; ++q) {
        store4(&inverse[4 * q], broadcast4(1.0) / energy[q]);
    }
    for (int i = 0; i < PitchSteps; ++i) {
        invEnergy[g][i] = inverse[i];
    }
}

}  // namespace

// All five blocks advance together: one block's two sums alone would wait on their own
// additions. Block b takes terms m = 0..8b+7, in ascending m as before.
AVX2_FUNCTION Subframe convolve(const Subframe& h, const double* v) {
    const PaddedResponse hp(h);
    constexpr int Blocks = SubframeSamples / Block;
    Lanes4 acc[Blocks][BlockQuads] = {};
    for (int m = 0; m < SubframeSamples; ++m) {
        const Lanes4 vm = broadcast4(v[m]);
        for (int b = 0; b < Blocks; ++b) {
            if (m < Block * (b + 1)) {
                const double* terms = hp.at(Block * b - m);
                for (int q = 0; q < BlockQuads; ++q) {
                    acc[b][q] = acc[b][q] + load4(terms + 4 * q) * vm;
                }
            }
        }
    }
    Subframe y;
    for (int b = 0; b < Blocks; ++b) {
        for (int q = 0; q < BlockQuads; ++q) {
            store4(&y[Block * b + 4 * q], acc[b][q]);
        }
    }
    return y;
}

// All five blocks advance together, as in convolve. Block b takes terms n = 39 down to 8b,
// in descending n as before.
AVX2_FUNCTION Subframe backwardFilter(const Subframe& s, const Subframe& h) {
    const PaddedResponse hp(h);
    static_assert(SubframeSamples % Block == 0, "whole blocks");
    constexpr int Blocks = SubframeSamples / Block;
    Lanes4 acc[Blocks][BlockQuads] = {};
    for (int n = SubframeSamples - 1; n >= 0; --n) {
        const Lanes4 sn = broadcast4(s[n]);
        for (int b = 0; b < Blocks; ++b) {
            if (n >= Block * b) {
                const double* terms = hp.negatedAt(Block * b - n);
                for (int q = 0; q < BlockQuads; ++q) {
                    acc[b][q] = acc[b][q] + sn * load4(terms + 4 * q);
                }
            }
        }
    }
    Subframe d;
    for (int b = 0; b < Blocks; ++b) {
        for (int q = 0; q < BlockQuads; ++q) {
            store4(&d[Block * b + 4 * q], acc[b][q]);
        }
    }
    return d;
}

// The three signals in lanes 0..2 of one vector (lane 3 filters silence); the past outputs
// of all lanes are kept per time step, oldest first.
AVX2_FUNCTION void allPoleFilter3(const LpcSet& c, FilterLane a, FilterLane b, FilterLane d) {
    const FilterLane lanes[3] = {a, b, d};
    Lanes4 trace[LpcOrder + SubframeSamples] = {};
    for (int j = 0; j < LpcOrder; ++j) {
        trace[LpcOrder - 1 - j] = Lanes4{(*a.mem)[j], (*b.mem)[j], (*d.mem)[j], 0.0};
    }
    Lanes4 coefficient[LpcOrder];
    for (int j = 0; j < LpcOrder; ++j) {
        coefficient[j] = broadcast4(c[j]);
    }
    Lanes4 newest = trace[LpcOrder - 1];
    for (int n = 0; n < SubframeSamples; ++n) {
        Lanes4 y = Lanes4{(*a.in)[n], (*b.in)[n], (*d.in)[n], 0.0} + coefficient[0] * newest;
        for (int j = 1; j < LpcOrder; ++j) {
            y = y + coefficient[j] * trace[LpcOrder - 1 + n - j];
        }
        trace[LpcOrder + n] = y;
        newest = y;
    }
    for (int k = 0; k < 3; ++k) {
        for (int j = 0; j < LpcOrder; ++j) {
            (*lanes[k].mem)[j] = trace[LpcOrder + SubframeSamples - 1 - j][k];
        }
        for (int n = 0; n < SubframeSamples; ++n) {
            (*lanes[k].out)[n] = trace[LpcOrder + n][k];
        }
    }
}

AVX2_FUNCTION ScoreGrid refreshAndScoreCoarseGrid(const Subframe& d, double tilt, int first, int last,
                                                  const ExcitationHistory& exc, InverseEnergyGrid& invEnergy) {
    const SplitHistory history(exc);
    for (int g = first; g <= last; ++g) {
        refreshGroup(history, g, tilt, invEnergy);
    }
    // Two groups at a time, so that eight sums advance side by side instead of four that
    // would wait on their own additions.
    constexpr int GroupsAtOnce = 2;
    static_assert(PitchGroups % GroupsAtOnce == 0);
    ScoreGrid score;
    for (int g0 = 0; g0 < PitchGroups; g0 += GroupsAtOnce) {
        Lanes4 c[GroupsAtOnce][StepQuads] = {};
        StepCursor even(history, historyStartOf(g0));
        StepCursor odd(history, historyStartOf(g0 + 1));
        for (int n = 0; n < SubframeSamples; ++n, even.advance(), odd.advance()) {
            const double* v[GroupsAtOnce] = {even.steps(), odd.steps()};
            const Lanes4 dn = broadcast4(d[n]);
            for (int k = 0; k < GroupsAtOnce; ++k) {
                for (int q = 0; q < StepQuads; ++q) {
                    c[k][q] = c[k][q] + dn * load4(v[k] + 4 * q);
                }
            }
        }
        for (int k = 0; k < GroupsAtOnce; ++k) {
            const int g = g0 + k;
            double correlation[4 * StepQuads];
            for (int q = 0; q < StepQuads; ++q) {
                store4(&correlation[4 * q], c[k][q]);
            }
            for (int i = 0; i < PitchSteps; ++i) {
                const double ci = correlation[i];
                score[g][i] =
                    (ci > NegligibleMagnitude || ci < -NegligibleMagnitude) ? (ci * invEnergy[g][i]) * ci : 0.0;
            }
        }
    }
    return score;
}

// Only the five pulse positions carry values; elsewhere every candidate adds +0, which the
// lanes add as the portable code does.
AVX2_FUNCTION TiltedEnergies tiltedCandidateEnergies(const PulseCandidates& candidates, int p, double tilt) {
    constexpr int Quads = PulseCandidateCount / 4;
    double pulses[PulsesPerSubframe][PulseCandidateCount];
    for (int k = 0; k < PulsesPerSubframe; ++k) {
        for (int j = 0; j < PulseCandidateCount; ++j) {
            pulses[k][j] = static_cast<double>(candidates[j][p + PulseSpacing * k]);
        }
    }
    const Lanes4 tilts = broadcast4(tilt);
    const Lanes4 zero = broadcast4(0.0);
    Lanes4 e[Quads] = {};
    Lanes4 energy[Quads];
    for (Lanes4& q : energy) {
        q = broadcast4(MinEnergy);
    }
    for (int n = 0; n < SubframeSamples; ++n) {
        const bool pulse = n >= p && (n - p) % PulseSpacing == 0;
        for (int q = 0; q < Quads; ++q) {
            const Lanes4 x = pulse ? load4(&pulses[(n - p) / PulseSpacing][4 * q]) : zero;
            e[q] = tilts * e[q] + x;
            energy[q] = energy[q] + e[q] * e[q];
        }
    }
    TiltedEnergies out{};
    for (int q = 0; q < Quads; ++q) {
        store4(&out[4 * q], energy[q]);
    }
    return out;
}

// The 21 lags side by side in six groups of four lanes (the last three lanes are dropped).
// The window is padded with zeros, so terms past its end add +-0 after all real terms of a
// sum, which leaves it unchanged, as in the portable code that leaves them out.
AVX2_FUNCTION void accumulateAutocorrelation(StagedAutocorrelation& staged, int first, int last) {
    constexpr int Quads = StagedAutocorrelation::Lags / 4;
    static_assert(4 * Quads >= AutocorrelationLags);
    Lanes4 r[Quads];
    for (int q = 0; q < Quads; ++q) {
        r[q] = load4(&staged.r[4 * q]);
    }
    for (int n = first; n < last; ++n) {
        const Lanes4 wn = broadcast4(staged.w[n]);
        for (int q = 0; q < Quads; ++q) {
            r[q] = r[q] + load4(&staged.w[n + 4 * q]) * wn;
        }
    }
    for (int q = 0; q < Quads; ++q) {
        store4(&staged.r[4 * q], r[q]);
    }
}

// The 40 residual samples side by side, each subtracting its terms in ascending j.
AVX2_FUNCTION Subframe inverseFilter(const double* x, const LpcSet& a, FilterMemory& mem) {
    double input[LpcOrder + SubframeSamples];
    for (int j = 0; j < LpcOrder; ++j) {
        input[LpcOrder - 1 - j] = mem[j];
    }
    std::memcpy(&input[LpcOrder], x, sizeof(double) * SubframeSamples);
    constexpr int Quads = SubframeSamples / 4;
    Lanes4 residual[Quads];
    for (int q = 0; q < Quads; ++q) {
        residual[q] = load4(x + 4 * q);
    }
    for (int j = 0; j < LpcOrder; ++j) {
        const Lanes4 aj = broadcast4(a[j]);
        for (int q = 0; q < Quads; ++q) {
            residual[q] = residual[q] - aj * load4(&input[LpcOrder - 1 + 4 * q - j]);
        }
    }
    for (int j = 0; j < LpcOrder; ++j) {
        mem[j] = input[LpcOrder + SubframeSamples - 1 - j];
    }
    Subframe out{};
    for (int q = 0; q < Quads; ++q) {
        store4(&out[4 * q], residual[q]);
    }
    return out;
}

// The six step-up recursions side by side, one set per lane (lanes 6 and 7 unused); each
// pair update a[j], a[m-1-j] reads both old values as in the portable code.
AVX2_FUNCTION LpcSets stepUpSets(const std::array<Coefficients, SubframesPerFrame>& c) {
    constexpr int Quads = 2;
    static_assert(SubframesPerFrame <= 4 * Quads);
    double reflection[LpcOrder][4 * Quads] = {};
    for (int s = 0; s < SubframesPerFrame; ++s) {
        for (int m = 0; m < LpcOrder; ++m) {
            reflection[m][s] = c[s][m];
        }
    }
    Lanes4 a[LpcOrder][Quads] = {};
    for (int m = 0; m < LpcOrder; ++m) {
        for (int q = 0; q < Quads; ++q) {
            const Lanes4 cm = load4(&reflection[m][4 * q]);
            for (int j = 0, i = m - 1; j <= i; ++j, --i) {
                const Lanes4 aj = a[j][q];
                const Lanes4 ai = a[i][q];
                a[j][q] = aj - cm * ai;
                a[i][q] = ai - cm * aj;
            }
            a[m][q] = cm;
        }
    }
    LpcSets out{};
    for (int j = 0; j < LpcOrder; ++j) {
        double lanes[4 * Quads];
        for (int q = 0; q < Quads; ++q) {
            store4(&lanes[4 * q], a[j][q]);
        }
        for (int s = 0; s < SubframesPerFrame; ++s) {
            out[s][j] = lanes[s];
        }
    }
    return out;
}

// stepUpSets over a range of orders, on the sets' lanes kept in memory between calls.
AVX2_FUNCTION void stepUpOrders(StagedLpcSets& staged, int first, int last) {
    constexpr int Quads = StagedLpcSets::Lanes / 4;
    for (int m = first; m < last; ++m) {
        for (int q = 0; q < Quads; ++q) {
            const Lanes4 cm = load4(&staged.reflection[m][4 * q]);
            for (int j = 0, i = m - 1; j <= i; ++j, --i) {
                const Lanes4 aj = load4(&staged.lpc[j][4 * q]);
                const Lanes4 ai = load4(&staged.lpc[i][4 * q]);
                store4(&staged.lpc[j][4 * q], aj - cm * ai);
                store4(&staged.lpc[i][4 * q], ai - cm * aj);
            }
            store4(&staged.lpc[m][4 * q], cm);
        }
    }
}

// The 15 filtered candidates are made one after another as in the portable code, then their
// correlations and energies advance side by side, one candidate per lane.
AVX2_FUNCTION PitchChoice finePitchSearch(const LagCandidateList& candidates, const Subframe& h, const Subframe& x,
                                          const ExcitationHistory& exc) {
    constexpr int Quads = (LagCandidates + 3) / 4;
    double filtered[SubframeSamples][4 * Quads] = {};  // [n][candidate]
    Subframe y{};
    int previousStart = -1;
    for (int j = 0; j < LagCandidates; ++j) {
        const int s = MaxLagCode - candidates[j];
        if (j > 0 && s == previousStart - 1) {
            const double first = exc[s];
            for (int n = SubframeSamples - 1; n > 0; --n) {
                y[n] = first * h[n] + y[n - 1];
            }
            y[0] = first * h[0];
        } else {
            y = convolve(h, &exc[s]);
        }
        previousStart = s;
        for (int n = 0; n < SubframeSamples; ++n) {
            filtered[n][j] = y[n];
        }
    }
    Lanes4 c[Quads] = {};
    Lanes4 energy[Quads];
    for (Lanes4& q : energy) {
        q = broadcast4(MinEnergy);
    }
    for (int n = 0; n < SubframeSamples; ++n) {
        const Lanes4 xn = broadcast4(x[n]);
        for (int q = 0; q < Quads; ++q) {
            const Lanes4 yn = load4(&filtered[n][4 * q]);
            c[q] = c[q] + xn * yn;
            energy[q] = energy[q] + yn * yn;
        }
    }
    double correlation[4 * Quads];
    double energies[4 * Quads];
    for (int q = 0; q < Quads; ++q) {
        store4(&correlation[4 * q], c[q]);
        store4(&energies[4 * q], energy[q]);
    }
    double best = NotYetBest;
    int chosen = 0;
    double unquantisedGain = 0.0;
    for (int j = 0; j < LagCandidates; ++j) {
        const double score = correlation[j] * correlation[j] / energies[j];
        if (score > best) {
            best = score;
            chosen = j;
            unquantisedGain = correlation[j] / energies[j];
        }
    }
    const QuantisedGain gp = quantisePitchGain(unquantisedGain);
    return {candidates[chosen], gp.code, gp.gain};
}

// The five preselected candidates filtered, correlated and measured side by side, one per
// lane (lanes 5..7 carry no pulses); the choice then runs in pick order as before.
AVX2_FUNCTION PulseChoice selectPulseCandidate(const PulseCandidates& candidates, int p, const Preselection& picks,
                                               const Subframe& h, const Subframe& x2, int sf, double prevFixedGain) {
    constexpr int Quads = 2;
    static_assert(PreselectedCandidates <= 4 * Quads);
    double amplitude[PulsesPerSubframe][4 * Quads] = {};
    for (int r = 0; r < PreselectedCandidates; ++r) {
        for (int k = 0; k < PulsesPerSubframe; ++k) {
            amplitude[k][r] = static_cast<double>(candidates[picks[r]][p + PulseSpacing * k]);
        }
    }
    Lanes4 correlation[Quads] = {};
    Lanes4 energy[Quads];
    for (Lanes4& q : energy) {
        q = broadcast4(MinEnergy);
    }
    for (int n = 0; n < SubframeSamples; ++n) {
        // Before the first pulse the filtered vectors are zero.
        Lanes4 y[Quads] = {};
        for (int k = 0; n >= p && k <= (n - p) / PulseSpacing; ++k) {
            const Lanes4 hn = broadcast4(h[n - p - PulseSpacing * k]);
            for (int q = 0; q < Quads; ++q) {
                y[q] = y[q] + load4(&amplitude[k][4 * q]) * hn;
            }
        }
        const Lanes4 xn = broadcast4(x2[n]);
        for (int q = 0; q < Quads; ++q) {
            correlation[q] = correlation[q] + xn * y[q];
            energy[q] = energy[q] + y[q] * y[q];
        }
    }
    double correlations[4 * Quads];
    double energies[4 * Quads];
    for (int q = 0; q < Quads; ++q) {
        store4(&correlations[4 * q], correlation[q]);
        store4(&energies[4 * q], energy[q]);
    }
    double best = NotYetBest;
    int chosen = picks[0];
    PulseChoice choice{0.0, 0, {}};
    for (int r = 0; r < PreselectedCandidates; ++r) {
        const QuantisedGain gq = quantiseFixedGain(correlations[r] / energies[r], sf, prevFixedGain);
        const double score = 2.0 * (correlations[r] * gq.gain) - (gq.gain * gq.gain) * energies[r];
        if (score > best) {
            best = score;
            chosen = picks[r];
            choice.fixedGainCode = gq.code;
            choice.gain = gq.gain;
        }
    }
    for (int k = 0; k < PulsesPerSubframe; ++k) {
        choice.amplitudes[k] = candidates[chosen][p + PulseSpacing * k];
    }
    return choice;
}

}  // namespace nativeaudio::codec::avx2

#endif
