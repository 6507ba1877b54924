/*
 * Tests the linear-prediction analysis and the reflection coding. buildAnalysisWindow and
 * buildExpansionFactors give the window and the expansion factors. autocorrelate and
 * levinsonDurbin turn windowed samples into a predictor, and analyseSpectrum chains these steps.
 * The reflection-coding functions convert predictors to reflection coefficients and log area
 * ratios, quantise each coefficient to a level inside its own window, and group the levels for the
 * bitstream. The precomputed tables are checked against their formulas. decodeReflection must
 * rebuild exactly the sets the encoder quantised. inverseFilter and weightCoefficients are checked
 * sample by sample.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "codec/CodecTables.h"
#include "codec/Filters.h"
#include "codec/LpcAnalysis.h"
#include "codec/PrecomputedTables.h"
#include "codec/ReflectionCoding.h"
#include "codec/TableFormulas.h"

namespace nativeaudio::codec {
namespace {

// Solves the order-20 normal equations by Gaussian elimination in long double: an
// independent check of the Levinson-Durbin recursion.
LpcSet solveNormalEquations(const Autocorrelation& r) {
    // The augmented matrix holds the symmetric Toeplitz matrix of r[0..19], with r[1..20] as the
    // right-hand column.
    long double m[LpcOrder][LpcOrder + 1];
    for (int i = 0; i < LpcOrder; ++i) {
        for (int j = 0; j < LpcOrder; ++j) {
            m[i][j] = r[std::abs(i - j)];
        }
        m[i][LpcOrder] = r[i + 1];
    }
    // Forward elimination runs without pivoting. This relies on the autocorrelation matrix of a
    // nonzero signal being positive definite, which keeps every pivot m[c][c] positive.
    for (int c = 0; c < LpcOrder; ++c) {
        for (int i = c + 1; i < LpcOrder; ++i) {
            const long double f = m[i][c] / m[c][c];
            for (int j = c; j <= LpcOrder; ++j) {
                m[i][j] -= f * m[c][j];
            }
        }
    }
    LpcSet a{};
    // Back substitution, from the last unknown up to the first.
    for (int i = LpcOrder - 1; i >= 0; --i) {
        long double s = m[i][LpcOrder];
        for (int j = i + 1; j < LpcOrder; ++j) {
            s -= m[i][j] * a[j];
        }
        // The sum stays in long double and is narrowed only here, so the reference is more precise
        // than the recursion it checks.
        a[i] = static_cast<double>(s / m[i][i]);
    }
    return a;
}

// Gaussian noise drives a second-order resonator. Its poles have radius sqrt(0.8), about 0.894, so
// the output is stable but strongly peaked, which gives a well-defined predictor.
std::array<double, AnalysisWindowLength> autoregressiveSignal(unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 1000.0);
    std::array<double, AnalysisWindowLength> s{};
    double y1 = 0.0;
    double y2 = 0.0;
    for (double& v : s) {
        // The output feeds back two samples: y1 is the last value and y2 the one before it.
        v = noise(rng) + 1.6 * y1 - 0.8 * y2;
        y2 = y1;
        y1 = v;
    }
    return s;
}

TEST(LpcAnalysis, WindowIsASquaredHammingWindow) {
    const AnalysisWindow w = buildAnalysisWindow();
    // The window's edge value is 0.08 squared, Hamming's end value of 0.54 - 0.46 squared. At
    // index 200 the window peaks at 1.
    EXPECT_NEAR(w[0], 0.0064, 1e-12);
    EXPECT_NEAR(w[200], 1.0, 1e-12);
    const ExpansionFactors f = buildExpansionFactors();
    // Factor j is 0.9883 raised to the power j + 1, so the first factor is 0.9883 itself and the
    // last is 0.9883^20.
    EXPECT_EQ(f[0], 0.9883);
    EXPECT_NEAR(f[19], std::pow(0.9883, 20), 1e-15);
}

TEST(LpcAnalysis, SilenceAndSingleSamplesGiveAZeroPredictor) {
    const AnalysisWindow window = buildAnalysisWindow();
    const ExpansionFactors expansion = buildExpansionFactors();
    std::array<double, AnalysisWindowLength> s{};
    LpcSet a{};
    // a is set nonzero first, so the checks below show that analyseSpectrum writes zeros rather
    // than leaving a unchanged.
    a.fill(1.0);
    EXPECT_EQ(analyseSpectrum(s.data(), window, expansion, a), 0.0);
    EXPECT_EQ(a, LpcSet{});

    // With one nonzero sample, every lag above 0 multiplies it by a zero. Only r[0] is left, and
    // the predictor stays zero.
    s[123] = 500.0;
    AnalysisWindow w{};
    w[123] = s[123] * window[123];
    const Autocorrelation r = autocorrelate(w);
    EXPECT_EQ(r[0], w[123] * w[123]);
    for (int m = 1; m < AutocorrelationLags; ++m) {
        EXPECT_EQ(r[m], 0.0);
    }
    EXPECT_EQ(analyseSpectrum(s.data(), window, expansion, a), 0.0);
    EXPECT_EQ(a, LpcSet{});
}

TEST(LpcAnalysis, PredictorIsTheExpandedNormalEquationSolution) {
    const AnalysisWindow window = buildAnalysisWindow();
    const ExpansionFactors expansion = buildExpansionFactors();
    for (unsigned seed = 1; seed <= 5; ++seed) {
        const auto s = autoregressiveSignal(seed);
        AnalysisWindow w{};
        for (int n = 0; n < AnalysisWindowLength; ++n) {
            w[n] = s[n] * window[n];
        }
        const Autocorrelation r = autocorrelate(w);
        const LevinsonResult lpc = levinsonDurbin(r);
        // Only a completed recursion has a full order-20 predictor to compare against the direct
        // solution.
        ASSERT_EQ(lpc.status, LevinsonStatus::Completed);
        const LpcSet exact = solveNormalEquations(r);
        LpcSet expanded{};
        const double r0 = analyseSpectrum(s.data(), window, expansion, expanded);
        EXPECT_EQ(r0, r[1] / r[0]) << "the first reflection coefficient is not expanded";
        for (int j = 0; j < LpcOrder; ++j) {
            // The recursion and the elimination must agree to 1e-7 on every coefficient.
            EXPECT_NEAR(lpc.a[j], exact[j], 1e-7) << "seed " << seed << " j " << j;
            // Expansion multiplies each coefficient by its factor and does nothing else, so the
            // result is compared exactly.
            EXPECT_EQ(expanded[j], lpc.a[j] * expansion[j]);
        }
    }
}

TEST(LpcAnalysis, RecursionStopsAtAnUnstableOrder) {
    Autocorrelation r{};
    r[0] = 4.0;
    r[1] = 4.0;  // k[0] = 1
    // When order 0 is already unstable, the result carries all-zero coefficients and reflection
    // values instead of a partial recursion.
    LevinsonResult lpc = levinsonDurbin(r);
    EXPECT_EQ(lpc.status, LevinsonStatus::Unstable);
    EXPECT_EQ(lpc.a, LpcSet{});
    EXPECT_EQ(lpc.k, LpcSet{});

    // A negative r[0] has no valid energy, and the recursion reports that rather than dividing by
    // it.
    r[0] = -1.0;
    EXPECT_EQ(levinsonDurbin(r).status, LevinsonStatus::NoEnergy);
}

TEST(ReflectionCoding, StepDownAndStepUpAreInverses) {
    const Coefficients k = {0.9, -0.7, 0.5, -0.3, 0.2, -0.1, 0.05, 0.3,   -0.2, 0.1,
                            0.0, 0.1,  0.2, -0.1, 0.1, 0.05, 0.0,  -0.05, 0.02, 0.01};
    // Stepping down a predictor built by stepping up must recover the reflection coefficients
    // within 1e-12.
    const Coefficients back = lpcToReflection(reflectionToLpc(k));
    for (int j = 0; j < LpcOrder; ++j) {
        EXPECT_NEAR(back[j], k[j], 1e-12) << j;
    }
    // The log and exp functions are passed in, so the same formulas can be evaluated with
    // whichever maths library builds the tables.
    const auto log = [](double x) { return std::log(x); };
    const auto exp = [](double x) { return std::exp(x); };
    for (const double c : {-0.99, -0.5, 0.123, 0.9}) {
        EXPECT_NEAR(larToReflection(reflectionToLar(c, log), exp), c, 1e-14);
    }
    EXPECT_EQ(reflectionToLar(0.0, log), 0.0);
    EXPECT_EQ(larToReflection(-1000.0, exp), 0.0) << "exp underflows to 0";
    EXPECT_EQ(larToReflection(1000.0, exp), 0.0) << "a result outside (-1, 1)";
}

// The stored tables against the formulas evaluated with this system's maths library, which
// may differ in the last bits only; an entry at the wrong index would differ far more.
TEST(PrecomputedTables, MatchTheirFormulas) {
    const auto log = [](double x) { return std::log(x); };
    const auto exp = [](double x) { return std::exp(x); };
    for (int n = 0; n < AnalysisWindowLength; ++n) {
        const double expected = analysisWindowValue(std::cos(hammingArgument(n)));
        EXPECT_NEAR(AnalysisWindowTable[n], expected, 1e-15) << n;
    }
    for (int s = 0; s < SubframesPerFrame; ++s) {
        for (int newer = 0; newer < ReflectionLevels; ++newer) {
            for (int older = 0; older < ReflectionLevels; ++older) {
                // Interpolation works on log area ratios of the newer and older levels; the result
                // is then converted back to a reflection coefficient.
                const double lar = interpolatedLar(s, reflectionToLar(ReflectionValues[newer], log),
                                                   reflectionToLar(ReflectionValues[older], log));
                ASSERT_NEAR(InterpolatedReflectionTable[s][newer][older], larToReflection(lar, exp), 1e-14)
                    << s << " " << newer << " " << older;
            }
        }
    }
}

// The last subframe takes the newer set alone, and subframe s mirrors subframe 4 - s with
// the roles exchanged (the same two products added the other way round).
TEST(PrecomputedTables, InterpolationEndsAtTheNewerSetAndIsSymmetric) {
    // Every pair of newer and older levels is checked, so a single misplaced entry anywhere in the
    // table fails.
    for (int newer = 0; newer < ReflectionLevels; ++newer) {
        for (int older = 0; older < ReflectionLevels; ++older) {
            ASSERT_NEAR(InterpolatedReflectionTable[SubframesPerFrame - 1][newer][older], ReflectionValues[newer],
                        1e-6);
            for (int s = 0; s + 1 < SubframesPerFrame; ++s) {
                // The loop runs s from 0 to SubframesPerFrame - 2, pairing subframe s with
                // subframe SubframesPerFrame - 2 - s.
                ASSERT_EQ(InterpolatedReflectionTable[s][newer][older],
                          InterpolatedReflectionTable[SubframesPerFrame - 2 - s][older][newer]);
            }
        }
    }
}

TEST(ReflectionCoding, UnstableOrdersGiveZeroPointNineEight) {
    // A single coefficient of magnitude 1.2 at position 5 makes the step-down reach an unstable
    // order. Both signs give 0.98.
    for (const double b : {1.2, -1.2}) {
        LpcSet a{};
        a[5] = b;
        const Coefficients k = lpcToReflection(a);
        EXPECT_EQ(k[5], 0.98);
    }
}

TEST(ReflectionCoding, QuantisesOnTheCoefficientsWindow) {
    // An all-zero predictor takes level 21 everywhere.
    const Coefficients k = lpcToReflection(LpcSet{});
    for (int j = 0; j < LpcOrder; ++j) {
        EXPECT_EQ(quantiseReflectionLevel(j, k[j]), ZeroReflectionLevel) << j;
    }
    struct Case {
        int j;
        double c;
        std::int32_t level;
    };
    // The float threshold is widened to double so that nextafter can step to the smallest double
    // just above it.
    const double thr24 = static_cast<double>(ReflectionThresholds[24]);
    const Case cases[] = {
        {0, 0.95, 36},                        // 0.94812 < 0.95 <= 0.95929
        {1, 0.95, 27},                        // above coefficient 1's window
        {2, thr24, 24},                       // exactly on a threshold
        {2, std::nextafter(thr24, 1.0), 25},  // just above it
        {0, -1.0, 13},                        // below the window's lowest threshold
        {19, 0.99, 23},                       // window 18..23
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quantiseReflectionLevel(c.j, c.c), c.level) << "j " << c.j << " c " << c.c;
    }
    EXPECT_EQ(ReflectionValues[36], 0.953979f);
    // Level 36 lies at the top of the value grid, and the decoder receives it as level 48.
    EXPECT_EQ(receivedReflectionLevel(0, 36), 48) << "the level past the grid";
}

TEST(ReflectionCoding, DecoderRebuildsTheEncodersPredictors) {
    // The encoder starts with both earlier frames at the zero level, matching the decoder's
    // decPrevLevel.
    LarLevels prevLevel{};
    LarLevels prevPrevLevel{};
    prevLevel.fill(ZeroReflectionLevel);
    prevPrevLevel.fill(ZeroReflectionLevel);
    ReflIndices pending{};
    for (int j = 0; j < LpcOrder; ++j) {
        // Pending indices are stored relative to each coefficient's window start, so level 21
        // becomes 21 minus that start.
        pending[j] = ZeroReflectionLevel - ReflectionWindowStart[j];
    }
    LarLevels curLevel{};
    LarLevels decPrevLevel{};
    decPrevLevel.fill(ZeroReflectionLevel);
    const AnalysisWindow window = buildAnalysisWindow();
    const ExpansionFactors expansion = buildExpansionFactors();
    for (unsigned frame = 0; frame < 20; ++frame) {
        const auto s = autoregressiveSignal(100 + frame);
        LpcSet predictor{};
        analyseSpectrum(s.data(), window, expansion, predictor);
        LpcSets encoderSets{};
        // quantiseReflection fills encoderSets with the interpolated predictors the encoder uses,
        // and returns the groups that go into the bitstream.
        const ReflGroups groups = quantiseReflection(predictor, {prevLevel, prevPrevLevel, pending}, encoderSets);
        const LpcSets decoderSets = decodeReflection(groups, curLevel, decPrevLevel);
        // memcmp compares every bit, so even a difference in the last place between encoder and
        // decoder fails the test.
        ASSERT_EQ(std::memcmp(&encoderSets, &decoderSets, sizeof(LpcSets)), 0) << "frame " << frame;
    }
}

TEST(InverseFilter, FiltersAcrossSubframesWithTheCurrentPredictor) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> dist(-1000.0, 1000.0);
    std::array<double, 80> x{};
    for (double& v : x) {
        v = dist(rng);
    }
    LpcSet first{};
    LpcSet second{};
    for (int j = 0; j < LpcOrder; ++j) {
        first[j] = 0.01 * (j + 1);
        second[j] = -0.02 * (j + 1);
    }
    FilterMemory mem{};
    // mem carries the end of the first subframe's input into the second, so both calls filter one
    // continuous 80-sample signal.
    const Subframe r0 = inverseFilter(x.data(), first, mem);
    const Subframe r1 = inverseFilter(x.data() + 40, second, mem);
    EXPECT_EQ(r0[0], x[0]) << "zero history after construction";
    // Sample by sample, as the filter is defined.
    for (int n = 0; n < 80; ++n) {
        const LpcSet& a = n < 40 ? first : second;
        double v = x[n];
        for (int j = 0; j < LpcOrder; ++j) {
            // The inverse filter uses past input samples only (it has no feedback). Across the
            // boundary, the second subframe's predictor applies to the first subframe's samples.
            v = v - a[j] * (n - 1 - j >= 0 ? x[n - 1 - j] : 0.0);
        }
        EXPECT_EQ(n < 40 ? r0[n] : r1[n - 40], v) << n;
    }
    FilterMemory unused{};
    // A zero predictor must pass the input through bit for bit.
    EXPECT_EQ(std::memcmp(inverseFilter(x.data(), LpcSet{}, unused).data(), x.data(), sizeof(Subframe)), 0);

    LpcSet ones{};
    ones.fill(1.0);
    // Weighting scales coefficient j by 0.8^(j+1), so all-ones coefficients show the factors
    // themselves.
    const LpcSet aw = weightCoefficients(ones);
    EXPECT_EQ(aw[0], 0.8);
    EXPECT_NEAR(aw[19], std::pow(0.8, 20), 1e-17);
}

}  // namespace
}  // namespace nativeaudio::codec
