// The time stretcher: merging and repeating pitch periods keeps every other sample, keeps the
// pitch (the autocorrelation peak of the result is at the source's period), and adds no click.

#include "jitter/TimeStretcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "JitterSimulation.h"
#include "jitter/JitterConstants.h"

namespace nativeaudio::jitter {
namespace {

// Voiced-like sound: a 130 Hz-ish fundamental with falling harmonics, period `period`.
std::vector<std::int16_t> harmonics(int period, int count) {
    std::vector<std::int16_t> x(static_cast<std::size_t>(count));
    for (int n = 0; n < count; ++n) {
        double v = 0.0;
        for (int h = 1; h <= 6; ++h) {
            v += 6000.0 / h * std::sin(2.0 * std::numbers::pi * h * n / period + h);
        }
        x[static_cast<std::size_t>(n)] = static_cast<std::int16_t>(std::lround(v));
    }
    return x;
}

// The normalised autocorrelation of the `window` samples at x at each lag up to
// MaxPeriodSamples (counted plainly, apart from the stretcher's own search).
std::vector<double> autocorrelation(const std::int16_t* x, int window) {
    std::vector<double> values(MaxPeriodSamples + 1, 0.0);
    for (int lag = MinPeriodSamples; lag <= MaxPeriodSamples; ++lag) {
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (int n = 0; n < window; ++n) {
            xy += static_cast<double>(x[n]) * x[n + lag];
            xx += static_cast<double>(x[n]) * x[n];
            yy += static_cast<double>(x[n + lag]) * x[n + lag];
        }
        values[static_cast<std::size_t>(lag)] = xy / std::sqrt(xx * yy + 1.0);
    }
    return values;
}

int peakLag(const std::vector<double>& values) {
    return static_cast<int>(std::max_element(values.begin(), values.end()) - values.begin());
}

// Whether y has its autocorrelation peak where x has: at the same lag (+-2), or with as high
// a value there as at its own peak, give or take 0.05 (speech whose two strongest lags, a
// period and its double, are nearly equal may tip either way).
bool peaksAlike(const std::vector<double>& x, const std::vector<double>& y) {
    const int lag = peakLag(x);
    double atLag = -1.0;
    for (int k = std::max(MinPeriodSamples, lag - 2); k <= std::min(MaxPeriodSamples, lag + 2); ++k) {
        atLag = std::max(atLag, y[static_cast<std::size_t>(k)]);
    }
    return std::abs(peakLag(y) - lag) <= 2 || atLag >= y[static_cast<std::size_t>(peakLag(y))] - 0.05;
}

int largestStep(const std::int16_t* x, int count) {
    int largest = 0;
    for (int n = 1; n < count; ++n) {
        largest = std::max(largest, std::abs(x[n] - x[n - 1]));
    }
    return largest;
}

TEST(TimeStretcher, MergingKeepsEverySampleOutsideTheJoin) {
    for (const int period : {MinPeriodSamples, 100, MaxPeriodSamples}) {
        const std::vector<std::int16_t> source = harmonics(period, 1500);
        std::vector<std::int16_t> x = source;
        const int start = 200;
        const int count = mergeTwoPeriods(x.data() + start, 1300, period);
        EXPECT_EQ(count, 1300 - period);
        EXPECT_TRUE(std::equal(source.begin(), source.begin() + start, x.begin())) << period;
        EXPECT_TRUE(std::equal(source.begin() + start + 2 * period, source.end(), x.begin() + start + period))
            << period;
        // The join lies between the two periods it fades across.
        for (int i = 0; i < period; ++i) {
            const int a = source[static_cast<std::size_t>(start + i)];
            const int b = source[static_cast<std::size_t>(start + period + i)];
            const int joined = x[static_cast<std::size_t>(start + i)];
            EXPECT_GE(joined, std::min(a, b) - 1);
            EXPECT_LE(joined, std::max(a, b) + 1);
        }
    }
}

TEST(TimeStretcher, RepeatingKeepsEverySampleOutsideTheJoin) {
    for (const int period : {MinPeriodSamples, 100, MaxPeriodSamples}) {
        const std::vector<std::int16_t> source = harmonics(period, 1500);
        std::vector<std::int16_t> x = source;
        x.insert(x.end(), static_cast<std::size_t>(period), std::int16_t{0});
        const int start = 400;
        const int count = repeatPeriod(x.data() + start, 1100, period);
        EXPECT_EQ(count, 1100 + period);
        EXPECT_TRUE(std::equal(source.begin(), source.begin() + start, x.begin())) << period;
        EXPECT_TRUE(std::equal(source.begin() + start, source.end(), x.begin() + start + period)) << period;
    }
}

TEST(TimeStretcher, FindsThePeriodOfVoicedSound) {
    for (const int period : {50, 128, 200, 300}) {
        const std::vector<std::int16_t> x = harmonics(period, 2 * MaxPeriodSamples + 10);
        const PeriodMatch after =
            findPeriodAfter(x.data(), static_cast<int>(x.size()), MinPeriodSamples, MaxPeriodSamples);
        EXPECT_EQ(after.period % period, 0) << period;
        EXPECT_GT(after.correlation, 0.99);
        const PeriodMatch around = findPeriodAround(x.data() + MaxPeriodSamples, MaxPeriodSamples, MaxPeriodSamples,
                                                    MinPeriodSamples, MaxPeriodSamples);
        EXPECT_EQ(around.period % period, 0) << period;
    }
}

// Stretches every voiced stretch of decoded speech by one period and checks the pitch at each
// join against the source's, and the largest step against the source's.
TEST(TimeStretcher, StretchedSpeechKeepsItsPitchWithoutClicks) {
    const std::vector<std::int16_t> speech = testing::decodedSpeech(testing::speechFrameCount());
    const int sourceStep = largestStep(speech.data(), static_cast<int>(speech.size()));
    const int span = 3 * MaxPeriodSamples;
    int joins = 0;
    int pitchKept = 0;
    for (std::size_t at = MaxPeriodSamples; at + 2 * span < speech.size(); at += 4 * FrameSamples) {
        const PeriodMatch match = findPeriodAfter(speech.data() + at, span, MinPeriodSamples, MaxPeriodSamples);
        if (match.correlation < CompressCorrelation || match.meanSquare < 1e5) {
            continue;
        }
        // Voiced speech of a steady pitch: the same period where the join ends as where it begins.
        const std::vector<double> source = autocorrelation(speech.data() + at, MaxPeriodSamples);
        const std::vector<double> later =
            autocorrelation(speech.data() + at + static_cast<std::size_t>(2 * match.period), MaxPeriodSamples);
        if (std::abs(peakLag(source) - peakLag(later)) > 2) {
            continue;
        }
        for (const bool merge : {true, false}) {
            std::vector<std::int16_t> x(speech.begin() + static_cast<std::ptrdiff_t>(at - MaxPeriodSamples),
                                        speech.begin() + static_cast<std::ptrdiff_t>(at + 2 * span));
            x.resize(x.size() + MaxPeriodSamples);
            std::int16_t* join = x.data() + MaxPeriodSamples;
            if (merge) {
                mergeTwoPeriods(join, 2 * span, match.period);
            } else {
                repeatPeriod(join, 2 * span, match.period);
            }
            ++joins;
            const std::vector<double> out = autocorrelation(join, MaxPeriodSamples);
            pitchKept += peaksAlike(source, out) ? 1 : 0;
            EXPECT_LE(largestStep(x.data(), MaxPeriodSamples + span), sourceStep) << "at " << at;
        }
    }
    ASSERT_GT(joins, 40);
    EXPECT_GE(pitchKept, joins * 95 / 100) << pitchKept << " of " << joins;
}

}  // namespace
}  // namespace nativeaudio::jitter
