#include "jitter/TimeStretcher.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace nativeaudio::jitter {

namespace {

constexpr double PcmMax = 32767.0;
constexpr double PcmMin = -32768.0;

PeriodMatch comparePeriods(const std::int16_t* a, const std::int16_t* b, int period) noexcept {
    double ab = 0.0;
    double aa = 0.0;
    double bb = 0.0;
    for (int i = 0; i < period; ++i) {
        const double u = a[i];
        const double v = b[i];
        ab += u * v;
        aa += u * u;
        bb += v * v;
    }
    const double norm = std::sqrt(aa * bb);
    return {period, norm > 0.0 ? ab / norm : 0.0, (aa + bb) / (2.0 * period)};
}

// out[i] = from[i] fading out + to[i] fading in, over `period` samples.
void crossFade(const std::int16_t* from, const std::int16_t* to, std::int16_t* out, int period) noexcept {
    for (int i = 0; i < period; ++i) {
        const double in = (i + 0.5) / period;
        const double mixed = from[i] * (1.0 - in) + to[i] * in;
        out[i] = static_cast<std::int16_t>(std::lround(std::clamp(mixed, PcmMin, PcmMax)));
    }
}

}  // namespace

PeriodMatch findPeriodAround(const std::int16_t* start, int before, int after, int minPeriod, int maxPeriod) noexcept {
    PeriodMatch best;
    best.correlation = -2.0;
    const int longest = std::min({maxPeriod, before, after});
    for (int period = minPeriod; period <= longest; ++period) {
        const PeriodMatch match = comparePeriods(start - period, start, period);
        if (match.correlation > best.correlation) {
            best = match;
        }
    }
    if (best.period == 0) {
        best.correlation = 0.0;
    }
    return best;
}

PeriodMatch findPeriodAfter(const std::int16_t* x, int count, int minPeriod, int maxPeriod) noexcept {
    PeriodMatch best;
    best.correlation = -2.0;
    const int longest = std::min(maxPeriod, count / 2);
    for (int period = minPeriod; period <= longest; ++period) {
        const PeriodMatch match = comparePeriods(x, x + period, period);
        if (match.correlation > best.correlation) {
            best = match;
        }
    }
    if (best.period == 0) {
        best.correlation = 0.0;
    }
    return best;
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
