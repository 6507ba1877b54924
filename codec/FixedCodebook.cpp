/*
 * Searches and codes the fixed-codebook part of one subframe's excitation, whose pulses sit at
 * evenly spaced positions of one phase. From the backward-filtered target d2 the search picks a
 * phase, signs each pulse by d2 and locks the strongest, then builds every candidate that drops
 * some unlocked pulses. preselectCandidates ranks these by a cheap tilted-energy score, and
 * selectPulseCandidate filters only the survivors through h and judges each with its quantised
 * gain. encodePulses folds phase and ternary amplitudes into one integer that decodePulses
 * inverts, and placePulses builds the pulse vector from them.
 */
#include "codec/FixedCodebook.h"

#include <cmath>

#include "codec/Avx2Kernels.h"
#include "codec/GainQuantisers.h"

namespace nativeaudio::codec {
namespace {

// Pulse k of phase p sits PulseSpacing*k samples after p, e.g. phase 3, pulse 2 at 3 +
// 2*PulseSpacing.
constexpr int pulsePosition(int p, int k) {
    return p + PulseSpacing * k;
}

// Base-3 digits of the pulse code: 0 for -1, 1 for +1, 2 for no pulse.
constexpr std::int32_t DigitMinus = 0;
constexpr std::int32_t DigitPlus = 1;
constexpr std::int32_t DigitNone = 2;
constexpr std::int32_t DigitBase = 3;

}  // namespace

int selectPhase(const Subframe& d2) {
    double best = NotYetBest;
    int phase = 0;
    for (int p = 0; p < PulsePhases; ++p) {
        double sum = 0.0;
        for (int k = 0; k < PulsesPerSubframe; ++k) {
            sum = sum + std::fabs(d2[pulsePosition(p, k)]);
        }
        // Strict > keeps the lowest phase on ties; phase 0 stays if no sum beats NotYetBest.
        if (sum > best) {
            best = sum;
            phase = p;
        }
    }
    return phase;
}

PulseAmplitudes pulseSigns(const Subframe& d2, int p) {
    PulseAmplitudes a{};
    for (int k = 0; k < PulsesPerSubframe; ++k) {
        const double v = d2[pulsePosition(p, k)];
        a[k] = v > 0.0 ? 1 : (v < 0.0 ? -1 : 0);
    }
    return a;
}

PulseFlags lockStrongestPulse(const Subframe& d2, int p) {
    std::array<double, PulsesPerSubframe> magnitude{};
    double total = 0.0;
    for (int k = 0; k < PulsesPerSubframe; ++k) {
        magnitude[k] = std::fabs(d2[pulsePosition(p, k)]);
        total = total + magnitude[k];
    }
    int strongest = 0;
    // With d2 zero at every position pulse 0 is locked; ties go to the lowest k, and exactly one
    // flag is set.
    if (total != 0.0) {
        double best = 0.0;
        for (int k = 0; k < PulsesPerSubframe; ++k) {
            if (magnitude[k] > best) {
                best = magnitude[k];
                strongest = k;
            }
        }
    }
    PulseFlags locked{};
    locked[strongest] = 1;
    return locked;
}

void buildPulseCandidates(int p, const PulseAmplitudes& amplitudes, const PulseFlags& locked,
                          PulseCandidates& candidates) {
    for (auto& candidate : candidates) {
        candidate.fill(0);
    }
    for (int k = 0; k < PulsesPerSubframe; ++k) {
        candidates[0][pulsePosition(p, k)] = amplitudes[k];
    }
    // Each unlocked pulse doubles the set: the copies drop that pulse.
    int count = 1;
    // With pulse 2 locked, bits 0..3 of j drop pulses 0, 1, 3, 4, so candidate 5 lacks pulses 0
    // and 3.
    for (int k = 0; k < PulsesPerSubframe; ++k) {
        if (locked[k] != 0) {
            continue;
        }
        for (int s = 0; s < count; ++s) {
            for (int t = 0; t < PulsesPerSubframe; ++t) {
                candidates[count + s][pulsePosition(p, t)] = candidates[s][pulsePosition(p, t)];
            }
            candidates[count + s][pulsePosition(p, k)] = 0;
        }
        count *= 2;
    }
}

Preselection preselectCandidates(const PulseCandidates& candidates, int p, const Subframe& d2, double tilt) {
    std::array<double, PulseCandidateCount> energy{};
#if defined(NATIVEAUDIO_HAVE_AVX2_PATH)
    if (activeCodecPath() == CodecPath::Avx2) {
        energy = avx2::tiltedCandidateEnergies(candidates, p, tilt);
    } else
#endif
    {
        // The 16 tilted energies advance side by side, each in ascending n.
        std::array<double, PulseCandidateCount> e{};
        energy.fill(MinEnergy);
        for (int n = 0; n < SubframeSamples; ++n) {
            for (int j = 0; j < PulseCandidateCount; ++j) {
                // e[j] is the candidate through 1/(1 - tilt z^-1); energy[j] adds its squares to
                // MinEnergy.
                e[j] = tilt * e[j] + static_cast<double>(candidates[j][n]);
                energy[j] = energy[j] + e[j] * e[j];
            }
        }
    }
    std::array<double, PulseCandidateCount> score{};
    for (int j = 0; j < PulseCandidateCount; ++j) {
        // Candidates are zero off the pulse positions, so these terms give the full dot product
        // with d2.
        double c = 0.0;
        for (int k = 0; k < PulsesPerSubframe; ++k) {
            const int n = pulsePosition(p, k);
            c = c + static_cast<double>(candidates[j][n]) * d2[n];
        }
        score[j] = c * c / energy[j];
    }
    Preselection picks{};
    for (int r = 0; r < PreselectedCandidates; ++r) {
        double best = NotYetBest;
        int bestJ = 0;
        for (int j = 0; j < PulseCandidateCount; ++j) {
            if (score[j] > best) {
                best = score[j];
                bestJ = j;
            }
        }
        // Clearing the winner lets the next round find the runner-up; ties go to the lowest j.
        score[bestJ] = NotYetBest;
        picks[r] = bestJ;
    }
    return picks;
}

PulseChoice selectPulseCandidate(const PulseCandidates& candidates, int p, const Preselection& picks, const Subframe& h,
                                 const Subframe& x2, int sf, double prevFixedGain) {
#if defined(NATIVEAUDIO_HAVE_AVX2_PATH)
    if (activeCodecPath() == CodecPath::Avx2) {
        return avx2::selectPulseCandidate(candidates, p, picks, h, x2, sf, prevFixedGain);
    }
#endif
    double best = NotYetBest;
    int chosen = picks[0];
    PulseChoice choice{0.0, 0, {}};
    for (const int pick : picks) {
        const auto& c = candidates[pick];
        // Only the pulse positions contribute to the filtered vector.
        Subframe y{};
        for (int n = p; n < SubframeSamples; ++n) {
            double sum = 0.0;
            // Pulse k reaches y[n] only when its position p + PulseSpacing*k is at most n, hence
            // this bound; y stays zero below p.
            for (int k = 0; k <= (n - p) / PulseSpacing; ++k) {
                sum = sum + static_cast<double>(c[pulsePosition(p, k)]) * h[n - pulsePosition(p, k)];
            }
            y[n] = sum;
        }
        double correlation = 0.0;
        for (int n = 0; n < SubframeSamples; ++n) {
            correlation = correlation + x2[n] * y[n];
        }
        double energy = MinEnergy;
        for (int n = 0; n < SubframeSamples; ++n) {
            energy = energy + y[n] * y[n];
        }
        const QuantisedGain gq = quantiseFixedGain(correlation / energy, sf, prevFixedGain);
        // Since ||x2 - g*y||^2 = ||x2||^2 - (2*g*corr - g^2*||y||^2), this is the error reduction
        // for the quantised g; strict > keeps the earlier, better-preselected pick on ties.
        const double score = 2.0 * (correlation * gq.gain) - (gq.gain * gq.gain) * energy;
        if (score > best) {
            best = score;
            chosen = pick;
            choice.fixedGainCode = gq.code;
            choice.gain = gq.gain;
        }
    }
    for (int k = 0; k < PulsesPerSubframe; ++k) {
        choice.amplitudes[k] = candidates[chosen][pulsePosition(p, k)];
    }
    return choice;
}

std::int32_t encodePulses(const PulseAmplitudes& amplitudes, int p) {
    std::int32_t digits = 0;
    for (int k = 0; k < PulsesPerSubframe; ++k) {
        const std::int32_t a = amplitudes[k];
        // Pulse 0 becomes the most significant base-3 digit: with five pulses, +1,-1,0,+1,+1 give
        // digits 1,0,2,1,1, i.e. 103, and the code p + PulsePhases*103.
        const std::int32_t digit = a == -1 ? DigitMinus : (a == 1 ? DigitPlus : DigitNone);
        digits = digits * DigitBase + digit;
    }
    return p + PulsePhases * digits;
}

void decodePulses(std::int32_t pulseCode, PulseAmplitudes& amplitudes, int& p) {
    // The phase is the remainder; digits then come off least significant first, into the last
    // pulse down, so 103 gives pulses 4..0 as +1, +1, 0, -1, +1.
    p = pulseCode % PulsePhases;
    std::int32_t w = pulseCode / PulsePhases;
    for (int k = PulsesPerSubframe - 1; k >= 0; --k) {
        const std::int32_t digit = w % DigitBase;
        w /= DigitBase;
        amplitudes[k] = digit == DigitMinus ? -1 : (digit == DigitPlus ? 1 : 0);
    }
}

Subframe placePulses(const PulseAmplitudes& amplitudes, int p) {
    Subframe c{};
    for (int k = 0; k < PulsesPerSubframe; ++k) {
        c[pulsePosition(p, k)] = static_cast<double>(amplitudes[k]);
    }
    return c;
}

}  // namespace nativeaudio::codec
