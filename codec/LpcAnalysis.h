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

// Order-20 recursion; keeps the completed orders when it meets |k| >= 1.
LevinsonResult levinsonDurbin(const Autocorrelation& r);

// Analyses the 400 samples at `windowStart` and writes the bandwidth-expanded predictor;
// returns the first (unexpanded) reflection coefficient.
double analyseSpectrum(const double* windowStart, const AnalysisWindow& window,
                       const ExpansionFactors& expansion, LpcSet& predictor);

}  // namespace nativeaudio::codec
