#include "jitter/TimeStretcher.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "jitter/JitterConstants.h"

namespace nativeaudio::jitter {

namespace {

constexpr double PcmMax = 32767.0;
constexpr double PcmMin = -32768.0;

PeriodMatch comparePeriods(const std::int16_t* a, const std::int16_t* b, int period, int length) noexcept {
    double ab = 0.0;
    double aa = 0.0;
    double bb = 0.0;
    for (int i = 0; i < length; ++i) {
        const double u = a[i];
        const double v = b[i];
        ab += u * v;
        aa += u * u;
        bb += v * v;
    }
    const double norm = std::sqrt(aa * bb);
    return {period, norm > 0.0 ? ab / norm : 0.0, (aa + bb) / (2.0 * length)};
}

// out[i] = from[i] fading out + to[i] fading in, over `period` samples.
void crossFade(const std::int16_t* from, const std::int16_t* to, std::int16_t* out, int period) noexcept {
    for (int i = 0; i < period; ++i) {
        const double in = (i + 0.5) / period;
        const double mixed = from[i] * (1.0 - in) + to[i] * in;
        out[i] = static_cast<std::int16_t>(std::lround(std::clamp(mixed, PcmMin, PcmMax)));
    }
}

// The period whose two stretches `compare(period)` finds most alike; of periods nearly as
// alike as the best, the shortest peak, so that a multiple of the pitch period loses to the period.
template <typename Compare>
PeriodMatch findBestPeriod(int minPeriod, int longest, Compare compare) noexcept {
    std::array<PeriodMatch, MaxPeriodSamples + 1> matches{};
    PeriodMatch best;
    best.correlation = -2.0;
    for (int period = minPeriod; period <= std::min(longest, MaxPeriodSamples); ++period) {
        matches[static_cast<std::size_t>(period)] = compare(period);
        if (matches[static_cast<std::size_t>(period)].correlation > best.correlation) {
            best = matches[static_cast<std::size_t>(period)];
        }
    }
    if (best.period == 0) {
        return PeriodMatch{};
    }
    // Only a peak counts: a period just short of the best is nearly as alike without being one.
    for (int period = minPeriod + 1; period < best.period; ++period) {
        const auto at = static_cast<std::size_t>(period);
        if (matches[at].correlation >= best.correlation - PeriodPreference &&
            matches[at].correlation >= matches[at - 1].correlation &&
            matches[at].correlation >= matches[at + 1].correlation) {
            return matches[at];
        }
    }
    return best;
}

}  // namespace

// Short periods are compared over more than one period: two short stretches of a slow wave
// look alike at any lag.
int comparedSamples(int period) noexcept {
    return std::max(period, MinComparedSamples);
}

PeriodMatch findPeriodAround(const std::int16_t* start, int before, int after, int minPeriod, int maxPeriod) noexcept {
    int longest = std::min({maxPeriod, before, after});
    while (longest >= minPeriod && comparedSamples(longest) > after) {
        --longest;
    }
    return findBestPeriod(minPeriod, longest, [start](int period) {
        return comparePeriods(start - period, start, period, comparedSamples(period));
    });
}

PeriodMatch findPeriodAfter(const std::int16_t* x, int count, int minPeriod, int maxPeriod) noexcept {
    int longest = std::min(maxPeriod, count / 2);
    while (longest >= minPeriod && longest + comparedSamples(longest) > count) {
        --longest;
    }
    return findBestPeriod(minPeriod, longest,
                          [x](int period) { return comparePeriods(x, x + period, period, comparedSamples(period)); });
}

int mergeTwoPeriods(std::int16_t* x, int count, int period) noexcept {
    crossFade(x, x + period, x, period);
    std::memmove(x + period, x + 2 * period, static_cast<std::size_t>(count - 2 * period) * sizeof(std::int16_t));
    return count - period;
}

int repeatPeriod(std::int16_t* x, int count, int period) noexcept {
    std::memmove(x + period, x, static_cast<std::size_t>(count) * sizeof(std::int16_t));
    crossFade(x + period, x - period, x, period);
    return count + period;
}

}  // namespace nativeaudio::jitter
