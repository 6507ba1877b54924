#pragma once
// Fixed codebook: five ternary pulses at p, p+8, ..., p+32 for a phase p of 0..7.

#include <array>
#include <cstdint>

#include "codec/CodecConstants.h"
#include "codec/Filters.h"

namespace nativeaudio::codec {

using PulseAmplitudes = std::array<std::int32_t, PulsesPerSubframe>;
using PulseFlags = std::array<std::int32_t, PulsesPerSubframe>;
using PulseCandidates = std::array<std::array<std::int32_t, SubframeSamples>, PulseCandidateCount>;
using Preselection = std::array<std::int32_t, PreselectedCandidates>;

struct PulseChoice {
    double gain;  // quantised fixed gain gc
    std::int32_t fixedGainCode;
    PulseAmplitudes amplitudes;  // of the chosen candidate
};

int selectPhase(const Subframe& d2);
PulseAmplitudes pulseSigns(const Subframe& d2, int p);
PulseFlags lockStrongestPulse(const Subframe& d2, int p);

// Candidate j keeps every pulse except those of the four unlocked pulses named by its bits.
void buildPulseCandidates(int p, const PulseAmplitudes& amplitudes, const PulseFlags& locked,
                          PulseCandidates& candidates);

// The five candidates with the best correlation-to-tilted-energy ratio, best first.
Preselection preselectCandidates(const PulseCandidates& candidates, int p, const Subframe& d2, double tilt);

// Filters the five exactly and keeps the one whose quantised gain reduces the error most.
PulseChoice selectPulseCandidate(const PulseCandidates& candidates, int p, const Preselection& picks, const Subframe& h,
                                 const Subframe& x2, int sf, double prevFixedGain);

std::int32_t encodePulses(const PulseAmplitudes& amplitudes, int p);
void decodePulses(std::int32_t pulseCode, PulseAmplitudes& amplitudes, int& p);
Subframe placePulses(const PulseAmplitudes& amplitudes, int p);

}  // namespace nativeaudio::codec
