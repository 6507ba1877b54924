#pragma once
// Linear-prediction analysis: window, autocorrelation, Levinson-Durbin recursion and
// bandwidth expansion of the predictor.

#include <array>

#include "codec/CodecConstants.h"
#include "codec/FrameParams.h"

namespace nativeaudio::codec {

using AnalysisWindow = std::array<double, AnalysisWindowLength>;
using Autocorrelation = std::array<double, AutocorrelationLags>;
using ExpansionFactors = std::array<double, LpcOrder>;

enum class LevinsonStatus { Completed = 0, Unstable = 1, NoEnergy = 2 };

struct LevinsonResult {
    LpcSet a{};
    LpcSet k{};  // reflection coefficients
    LevinsonStatus status = LevinsonStatus::Completed;
};

// Squared Hamming window of period 400.
AnalysisWindow buildAnalysisWindow();
// 0.9883^(j+1), built by repeated multiplication.
ExpansionFactors buildExpansionFactors();

// R[m] = sum over n of w[n+m] * w[n], n ascending, for lags 0..20.
Autocorrelation autocorrelate(const AnalysisWindow& w);

// autocorrelate in stages, so that a caller can spread the work between other work: the
// windowed samples a range at a time, then the sums over a range of n at a time, ascending.
// The result is that of autocorrelate.
struct StagedAutocorrelation {
    static constexpr int Lags = 24;  // the 21 lags rounded up to whole groups of four
    // The windowed samples followed by zeros: the terms past the window's end add +-0 to a
    // sum, after all of its real terms, which leaves it unchanged.
    alignas(32) double w[AnalysisWindowLength + Lags] = {};
    alignas(32) double r[Lags] = {};
};
// w[n] = windowStart[n] * window[n] for n = first..last-1.
void windowSamples(const double* windowStart, const AnalysisWindow& window, int first, int last,
                   StagedAutocorrelation& staged);
// Adds the terms of n = first..last-1 to every sum; first == 0 starts the sums afresh.
void accumulateAutocorrelation(StagedAutocorrelation& staged, int first, int last);
Autocorrelation stagedAutocorrelationResult(const StagedAutocorrelation& staged);

// Order-20 recursion; keeps the completed orders when it meets |k| >= 1.
LevinsonResult levinsonDurbin(const Autocorrelation& r);

// The bandwidth-expanded predictor of an autocorrelation; returns the first (unexpanded)
// reflection coefficient.
double expandedPredictor(const Autocorrelation& r, const ExpansionFactors& expansion, LpcSet& predictor);

// Analyses the 400 samples at `windowStart` and writes the bandwidth-expanded predictor;
// returns the first (unexpanded) reflection coefficient.
double analyseSpectrum(const double* windowStart, const AnalysisWindow& window, const ExpansionFactors& expansion,
                       LpcSet& predictor);

}  // namespace nativeaudio::codec
