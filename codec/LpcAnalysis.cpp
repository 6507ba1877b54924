#include "codec/LpcAnalysis.h"

#include <algorithm>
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
        factors[j] = factors[j - 1] * BandwidthExpansion;
    }
    return factors;
}

Autocorrelation autocorrelate(const AnalysisWindow& w) {
#if defined(NATIVEAUDIO_HAVE_AVX2_PATH)
    if (activeCodecPath() == CodecPath::Avx2) {
        return avx2::autocorrelate(w);
    }
#endif
    // Loop over n outside so that the 21 sums advance side by side; each still adds
    // its terms in ascending n, so the result is that of one sum at a time.
    Autocorrelation r{};
    constexpr int lastFull = AnalysisWindowLength - AutocorrelationLags;
    for (int n = 0; n <= lastFull; ++n) {
        for (int m = 0; m < AutocorrelationLags; ++m) {
            r[m] += w[n + m] * w[n];
        }
    }
    for (int n = lastFull + 1; n < AnalysisWindowLength; ++n) {
        for (int m = 0; m < AnalysisWindowLength - n; ++m) {
            r[m] += w[n + m] * w[n];
        }
    }
    return r;
}

LevinsonResult levinsonDurbin(const Autocorrelation& r) {
    LevinsonResult out;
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
        const double k = (r[m + 1] - acc) / energy;
        if (std::fabs(k) >= 1.0) {
            // a[m..19] and k[m..19] stay zero: the predictor of order m is kept.
            out.status = LevinsonStatus::Unstable;
            return out;
        }
        out.k[m] = k;
        out.a[m] = k;
        for (int j = 0; j < m; ++j) {
            out.a[j] = previous[j] - k * previous[m - 1 - j];
        }
        energy = energy * (1.0 - k * k);
        previous = out.a;
    }
    return out;
}

double analyseSpectrum(const double* windowStart, const AnalysisWindow& window,
                       const ExpansionFactors& expansion, LpcSet& predictor) {
    AnalysisWindow w{};
    for (int n = 0; n < AnalysisWindowLength; ++n) {
        w[n] = windowStart[n] * window[n];
    }
    const LevinsonResult lpc = levinsonDurbin(autocorrelate(w));
    for (int j = 0; j < LpcOrder; ++j) {
        predictor[j] = lpc.a[j] * expansion[j];
    }
    return lpc.k[0];
}

}  // namespace nativeaudio::codec
