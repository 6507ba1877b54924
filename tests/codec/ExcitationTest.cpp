/*
 * Tests each piece of excitation coding against exact values: the pitch and fixed gain quantisers,
 * how pulse codes map to amplitudes, the pulse candidates, tie-breaking, the adaptive codebook's
 * lag search and its inverse-energy grid, and an encoder fed silence. The expected numbers are
 * compared with EXPECT_EQ rather than a tolerance, so a change to any table, rounding or order of
 * summation fails a case. The last test reads the encoder's fields through the state from
 * CodecInternals.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "CodecInternals.h"
#include "codec/AdaptiveCodebook.h"
#include "codec/CodecTables.h"
#include "codec/FixedCodebook.h"
#include "codec/FrameBitstream.h"
#include "codec/GainQuantisers.h"

namespace nativeaudio::codec {
namespace {

// Expected gains are written as float literals widened to double, so an exact comparison matches
// values that carry float precision.
double f(float v) {
    return static_cast<double>(v);
}

// Negative gains are coded as mirrors of the positive levels: -0.5 takes level 6 (0.518602) and
// gets code 63-6 = 57, and code 63 decodes to minus level 0. Inputs past the top level clamp to
// code 31, or to 32 when negative. Every code must round-trip through decodePitchGain.
TEST(GainQuantisers, PitchGainTakesTheFirstLevelAtOrAboveItsMagnitude) {
    struct Case {
        double g;
        std::int32_t code;
        double gain;
    };
    const Case cases[] = {
        {0.0, 0, f(0.0945019f)},         {-0.5, 57, -f(0.518602f)},
        {f(0.495178f), 5, f(0.470512f)},  // on a threshold: the lower level
        {200.0, 31, f(173.543f)},        {-200.0, 32, -f(173.543f)},
    };
    for (const Case& c : cases) {
        const QuantisedGain q = quantisePitchGain(c.g);
        EXPECT_EQ(q.code, c.code) << c.g;
        EXPECT_EQ(q.gain, c.gain) << c.g;
        EXPECT_EQ(decodePitchGain(q.code), q.gain) << c.g;
    }
    EXPECT_EQ(decodePitchGain(63), -f(0.0945019f));
}

// In subframe 0 the code is absolute and prev is ignored. A negative gain takes the lowest level,
// 2.0, and a large one takes 1026. Later subframes code a ratio to prev: 5.0/10.7811 ≈ 0.46 takes
// code 1 (0.391192), and 4.3 takes code 7, the largest ratio shown.
TEST(GainQuantisers, FixedGainIsAbsoluteFirstThenARatio) {
    struct Case {
        double g;
        int sf;
        double prev;
        std::int32_t code;
        double gain;
    };
    const double prev = f(10.7811f);
    const Case cases[] = {
        {10.0, 0, 0.0, 6, f(10.7811f)},
        {1000.0, 0, 0.0, 30, 1026.0},
        {-3.0, 0, 0.0, 0, 2.0},
        {5.0, 1, prev, 1, f(0.391192f) * prev},
        {0.25 * prev, 2, prev, 0, f(0.0999802f) * prev},
        {4.3 * prev, 5, prev, 7, f(6.5001f) * prev},
        {-1.0, 3, prev, 0, f(0.0999802f) * prev},
    };
    for (const Case& c : cases) {
        const QuantisedGain q = quantiseFixedGain(c.g, c.sf, c.prev);
        EXPECT_EQ(q.code, c.code) << c.g << " in subframe " << c.sf;
        EXPECT_EQ(q.gain, c.gain) << c.g << " in subframe " << c.sf;
        EXPECT_EQ(decodeFixedGain(q.code, c.sf, c.prev), q.gain);
    }
    // Code 31 is never produced in subframe 0, yet it still decodes to the top level.
    EXPECT_EQ(decodeFixedGain(31, 0, 0.0), 1026.0) << "a damaged first gain code";
    // The ratio multiplies whatever prev is passed in, not only a quantised one.
    EXPECT_EQ(decodeFixedGain(7, 1, 2.0), 2.0 * f(6.5001f));
}

// The phase is code % 8, and code / 8 is read as five base-3 digits, pulse 0 first, with digit 0 =
// -1, 1 = +1, 2 = 0. Tracing 853: 853 % 8 = 5, and 853 / 8 = 106 = 10221 in base 3, which gives
// {1,-1,0,0,1}. 1944 / 8 = 243 = 3^5, so the five digits read are all 0.
TEST(FixedCodebook, PulseCodesMapToPhaseAndAmplitudes) {
    struct Case {
        std::int32_t code;
        int phase;
        PulseAmplitudes amplitudes;
    };
    const Case cases[] = {
        {0, 0, {-1, -1, -1, -1, -1}}, {975, 7, {1, 1, 1, 1, 1}},
        {1936, 0, {0, 0, 0, 0, 0}},   {1943, 7, {0, 0, 0, 0, 0}},
        {853, 5, {1, -1, 0, 0, 1}},   {1944, 0, {-1, -1, -1, -1, -1}},  // past the codebook: five digits only
    };
    for (const Case& c : cases) {
        PulseAmplitudes a{};
        int p = -1;
        decodePulses(c.code, a, p);
        EXPECT_EQ(p, c.phase) << c.code;
        EXPECT_EQ(a, c.amplitudes) << c.code;
        if (c.code < 1944) {
            EXPECT_EQ(encodePulses(c.amplitudes, c.phase), c.code);
        }
    }
    // Pulse k sits at sample phase + 8k.
    const Subframe v = placePulses({1, 1, 1, 1, 1}, 7);
    for (int n = 0; n < SubframeSamples; ++n) {
        EXPECT_EQ(v[n], n % 8 == 7 ? 1.0 : 0.0) << n;
    }
}

// Bit b of candidate j zeroes the b-th unlocked pulse, so the four unlocked pulses give every drop
// pattern. The locked pulse is never dropped. Samples off the phase grid must be zero even where
// the array held old data.
TEST(FixedCodebook, CandidatesDropTheUnlockedPulsesNamedByTheirBits) {
    const PulseAmplitudes a = {1, -1, 1, 1, -1};
    const PulseFlags locked = {0, 0, 1, 0, 0};  // pulse 2 is kept by every candidate
    PulseCandidates candidates{};
    candidates[3][0] = 99;  // stale content must be cleared
    buildPulseCandidates(3, a, locked, candidates);
    const int unlocked[4] = {0, 1, 3, 4};
    for (int j = 0; j < PulseCandidateCount; ++j) {
        PulseAmplitudes expected = a;
        for (int b = 0; b < 4; ++b) {
            if ((j >> b) & 1) {
                expected[unlocked[b]] = 0;
            }
        }
        for (int n = 0; n < SubframeSamples; ++n) {
            const std::int32_t want = (n - 3) % 8 == 0 && n >= 3 ? expected[(n - 3) / 8] : 0;
            ASSERT_EQ(candidates[j][n], want) << "candidate " << j << " n " << n;
        }
    }
}

// An all-zero target must still give a phase and a locked pulse. Phases 2 and 5 have the same
// magnitude sum of 2, and the lower phase wins. Pulses 0 and 2 tie at magnitude 1, and pulse 0 is
// locked. pulseSigns gives 0 where the target is zero.
TEST(FixedCodebook, TiesGoToTheFirst) {
    Subframe d2{};
    EXPECT_EQ(selectPhase(d2), 0);
    EXPECT_EQ(lockStrongestPulse(d2, 0), (PulseFlags{1, 0, 0, 0, 0}));
    d2[2] = 1.0;
    d2[18] = -1.0;  // phase 2, pulses 0 and 2 equally strong
    d2[5] = -2.0;   // phase 5 has the same sum
    EXPECT_EQ(selectPhase(d2), 2);
    EXPECT_EQ(pulseSigns(d2, 2), (PulseAmplitudes{1, 0, -1, 0, 0}));
    EXPECT_EQ(lockStrongestPulse(d2, 2), (PulseFlags{1, 0, 0, 0, 0}));

    PulseCandidates candidates{};
    buildPulseCandidates(0, {0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, candidates);
    // Identical candidates must be preselected in their own order.
    EXPECT_EQ(preselectCandidates(candidates, 0, Subframe{}, 0.3), (Preselection{0, 1, 2, 3, 4}));
}

// With no signal every lag scores the same, so the search falls back to the start of its grid. The
// fine search then gives code 0 for both lag and gain, and the gain decodes to the lowest pitch
// level.
TEST(AdaptiveCodebook, SilenceGivesTheFirstGridLags) {
    const ExcitationHistory exc{};
    InverseEnergyGrid invEnergy{};
    for (auto& g : invEnergy) {
        g.fill(InitialInverseEnergy);
    }
    const LagCandidateList lags = coarsePitchSearch(Subframe{}, 0.0, 0, exc, invEnergy);
    EXPECT_EQ(lags, (LagCandidateList{0, 1, 2, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
    Subframe h{};
    h[0] = 1.0;
    const PitchChoice choice = finePitchSearch(lags, h, Subframe{}, exc);
    EXPECT_EQ(choice.lagCode, 0);
    EXPECT_EQ(choice.pitchGainCode, 0);
    EXPECT_EQ(choice.gain, f(0.0945019f));
}

TEST(AdaptiveCodebook, InverseEnergiesMoveUpOneGroupPerSubframe) {
    ExcitationHistory exc{};
    for (int n = 0; n < ExcitationHistoryLength; ++n) {
        exc[n] = (n % 7) - 3.0;
    }
    InverseEnergyGrid invEnergy{};
    for (auto& g : invEnergy) {
        g.fill(InitialInverseEnergy);
    }
    // Subframe index 3 refreshes every group, as seen by no entry keeping its initial value. The
    // next call, with index 4, only shifts the groups up one and recomputes group 0. A silent
    // history floors that group at 1/MinEnergy.
    coarsePitchSearch(Subframe{}, 0.5, 3, exc, invEnergy);  // refreshes all groups
    const InverseEnergyGrid afterRefresh = invEnergy;
    for (const auto& g : afterRefresh) {
        for (const double e : g) {
            EXPECT_NE(e, InitialInverseEnergy);
        }
    }
    ExcitationHistory silent{};
    coarsePitchSearch(Subframe{}, 0.5, 4, silent, invEnergy);
    for (int g = 1; g < PitchGroups; ++g) {
        EXPECT_EQ(invEnergy[g], afterRefresh[g - 1]) << "group " << g;
    }
    for (const double e : invEnergy[0]) {
        EXPECT_EQ(e, 1.0 / MinEnergy) << "silent history: nothing above the negligible level";
    }
}

TEST(AdaptiveCodebook, ALagOneSampleLongerReusesTheFilteredVectorExactly) {
    ExcitationHistory exc{};
    for (int n = 0; n < ExcitationHistoryLength; ++n) {
        exc[n] = std::sin(0.3 * n) * 100.0;
    }
    Subframe h{};
    for (int n = 0; n < SubframeSamples; ++n) {
        h[n] = std::pow(0.7, n);
    }
    // The target is lag 50's vector filtered by h, because a lag L vector starts at exc[255 - L],
    // as v[0] == exc[205] checks. Lags 49, 50 and 51 are consecutive, so 50 is reached through the
    // one-sample shortcut from 49, and subtracting its contribution at unit gain must leave
    // exactly zero.
    Subframe x = convolve(h, &exc[255 - 50]);
    // Candidates 49, 50, 51: 50 matches the target exactly, and is reached by the shortcut.
    const LagCandidateList lags = {49, 50, 51, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const PitchChoice choice = finePitchSearch(lags, h, x, exc);
    EXPECT_EQ(choice.lagCode, 50);
    EXPECT_EQ(choice.pitchGainCode, 17) << "unit gain: 0.998901 < 1 <= 1.05389";
    const Subframe v = adaptiveVector(exc, 50);
    EXPECT_EQ(v[0], exc[205]);
    const Subframe x2 = removePitchContribution(v, 1.0, h, x);
    for (const double r : x2) {
        EXPECT_EQ(r, 0.0);
    }
}

// Each call must give the same frame: no lag, the lowest gains, and pulse code 1936 (all
// amplitudes zero, phase 0). The excitation history stays zero.
TEST(ExcitationAnalysis, SilenceCodesEverySubframeAsSilence) {
    const auto encoder = nativeaudio::testing::newEncoderState();
    const std::array<std::int16_t, FrameSamples> silence{};
    std::array<std::uint8_t, FrameBytes> frame{};
    for (int call = 0; call < 4; ++call) {
        encodeFrames(*encoder, silence.data(), frame.data(), 1);
        FrameParams p;
        unpackFrame(frame.data(), p);
        EXPECT_EQ(p.reflGroups, (ReflGroups{121, 24693, 881, 23, 5, 3, 4, 92, 159}));
        for (int k = 0; k < SubframesPerFrame; ++k) {
            EXPECT_EQ(p.lagCode[k], 0);
            EXPECT_EQ(p.pitchGainCode[k], 0);
            EXPECT_EQ(p.pulseCode[k], 1936);
            EXPECT_EQ(p.fixedGainCode[k], 0);
        }
    }
    for (const double e : encoder->excHistory) {
        EXPECT_EQ(e, 0.0);
    }
    // Because subframe 0 is coded absolutely, four calls leave the same prevFixedGain as one call.
    double gain = 2.0;  // subframe 0, then five ratios of 0.0999802
    for (int k = 1; k < SubframesPerFrame; ++k) {
        gain = f(0.0999802f) * gain;
    }
    EXPECT_EQ(encoder->prevFixedGain, gain);
}

}  // namespace
}  // namespace nativeaudio::codec
