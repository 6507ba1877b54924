/*
 * Turns 400 samples into a bandwidth-expanded order-20 predictor: the samples are windowed, their
 * autocorrelation is summed over 21 lags, the Levinson-Durbin recursion is solved, and each
 * coefficient is scaled by a power of the expansion factor. The staged functions split the same
 * sums into ranges of n so a caller can interleave them with other work. The range starting at 0
 * must come first, since it clears the sums, and every windowed sample a range reads must be
 * written before that range is accumulated.
 */
#include "codec/LpcAnalysis.h"

#include <algorithm>
#include <iterator>
#include <cmath>

#include "codec/Avx2Kernels.h"
#include "codec/PrecomputedTables.h"

namespace nativeaudio::codec {

AnalysisWindow buildAnalysisWindow() {
    AnalysisWindow window{};
    std::copy(std::begin(AnalysisWindowTable), std::end(AnalysisWindowTable), window.begin());
    return window;
}

ExpansionFactors buildExpansionFactors() {
    ExpansionFactors factors{};
    factors[0] = BandwidthExpansion;
    for (int j = 1; j < LpcOrder; ++j) {
        // factors[j] is the factor to the power j + 1, e.g. factors[1] = factor * factor;
        // successive products fix the rounding to this one chain.
        factors[j] = factors[j - 1] * BandwidthExpansion;
    }
    return factors;
}

void windowSamples(const double* windowStart, const AnalysisWindow& window, int first, int last,
                   StagedAutocorrelation& staged) {
    for (int n = first; n < last; ++n) {
        staged.w[n] = windowStart[n] * window[n];
    }
}

void accumulateAutocorrelation(StagedAutocorrelation& staged, int first, int last) {
    // Only the range starting at n = 0 clears the sums, so ranges are fed in ascending order from
    // 0.
    if (first == 0) {
        std::fill(std::begin(staged.r), std::end(staged.r), 0.0);
    }
#if defined(NATIVEAUDIO_HAVE_AVX2_PATH)
    if (activeCodecPath() == CodecPath::Avx2) {
        avx2::accumulateAutocorrelation(staged, first, last);
        return;
    }
#endif
    // Loop over n outside so that the sums advance side by side; each still adds its
    // terms in ascending n, so the result is that of one sum at a time.
    for (int n = first; n < last; ++n) {
        for (int m = 0; m < AutocorrelationLags; ++m) {
            // Term n of lag m reads w[n + m], up to 20 samples past n, so those samples must
            // already be windowed or lie in the zeros past the window.
            staged.r[m] = staged.r[m] + staged.w[n + m] * staged.w[n];
        }
    }
}

Autocorrelation stagedAutocorrelationResult(const StagedAutocorrelation& staged) {
    Autocorrelation r{};
    std::copy_n(staged.r, AutocorrelationLags, r.begin());
    return r;
}

Autocorrelation autocorrelate(const AnalysisWindow& w) {
    StagedAutocorrelation staged;
    std::copy(w.begin(), w.end(), staged.w);
    accumulateAutocorrelation(staged, 0, AnalysisWindowLength);
    return stagedAutocorrelationResult(staged);
}

LevinsonResult levinsonDurbin(const Autocorrelation& r) {
    LevinsonResult out;
    // Written as a negated test so that a NaN energy also counts as no energy; a and k are then
    // left all zero.
    if (!(r[0] > 0.0)) {
        out.status = LevinsonStatus::NoEnergy;
        return out;
    }
    double energy = r[0];
    LpcSet previous{};
    for (int m = 0; m < LpcOrder; ++m) {
        double acc = 0.0;
        for (int j = 0; j < m; ++j) {
            acc += previous[j] * r[m - j];
        }
        // For m = 0 this is r[1] / r[0]: with r[0] = 1 and r[1] = 0.5, k = 0.5 and the error
        // energy drops to 1 * (1 - 0.25) = 0.75.
        const double k = (r[m + 1] - acc) / energy;
        if (std::fabs(k) >= 1.0) {
            // a[m..19] and k[m..19] stay zero: the predictor of order m is kept.
            out.status = LevinsonStatus::Unstable;
            return out;
        }
        out.k[m] = k;
        out.a[m] = k;
        for (int j = 0; j < m; ++j) {
            // The update reads the copy in previous, so each a[j] is built from the old
            // coefficients while out.a is overwritten.
            out.a[j] = previous[j] - k * previous[m - 1 - j];
        }
        energy = energy * (1.0 - k * k);
        previous = out.a;
    }
    return out;
}

double expandedPredictor(const Autocorrelation& r, const ExpansionFactors& expansion, LpcSet& predictor) {
    const LevinsonResult lpc = levinsonDurbin(r);
    for (int j = 0; j < LpcOrder; ++j) {
        predictor[j] = lpc.a[j] * expansion[j];
    }
    // On NoEnergy the predictor is all zeros and 0 is returned.
    return lpc.k[0];
}

double analyseSpectrum(const double* windowStart, const AnalysisWindow& window, const ExpansionFactors& expansion,
                       LpcSet& predictor) {
    StagedAutocorrelation staged;
    windowSamples(windowStart, window, 0, AnalysisWindowLength, staged);
    accumulateAutocorrelation(staged, 0, AnalysisWindowLength);
    return expandedPredictor(stagedAutocorrelationResult(staged), expansion, predictor);
}

}  // namespace nativeaudio::codec
