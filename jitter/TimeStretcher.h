#pragma once
// Time-scale modification of decoded speech by whole pitch periods (pitch-synchronous
// overlap-add): two like periods in a row become one, or one becomes two, each cross-faded
// over a full period so that the join continues the waveform on both sides. The pitch stays
// as it was, only the duration changes. Works in place on plain sample arrays.

#include <cstdint>

namespace nativeaudio::jitter {

// How alike two adjacent stretches of `period` samples are.
struct PeriodMatch {
    int period = 0;            // samples; 0 when no period fits
    double correlation = 0.0;  // normalised, -1..1
    double meanSquare = 0.0;   // mean square of the two stretches together
};

// The period in [minPeriod, maxPeriod] whose two stretches a = x[start - period, ...) and
// b = x[start, ...) are the most alike (compared over one period, or MinComparedSamples if
// that is longer), with `before` samples readable before `start` and `after` from it on. Of
// periods nearly as alike as the best, the shortest peak wins, so a multiple of the pitch
// period loses to the period itself.
[[nodiscard]] PeriodMatch findPeriodAround(const std::int16_t* start, int before, int after, int minPeriod,
                                           int maxPeriod) noexcept;

// The period in [minPeriod, maxPeriod] whose two stretches x[0, ...) and x[period, ...)
// are the most alike (as above), with `count` samples readable at x.
[[nodiscard]] PeriodMatch findPeriodAfter(const std::int16_t* x, int count, int minPeriod, int maxPeriod) noexcept;

// Two adjacent periods at x (x[0, period) and x[period, 2 period)) become one that fades
// from the first into the second; the samples after them move forward. `count` samples are
// at x; returns the new count (count - period).
int mergeTwoPeriods(std::int16_t* x, int count, int period) noexcept;

// Repeats the period before x: inserts at x a period that fades from x[0, period) into
// x[-period, 0), so that what follows continues it; the `count` samples at x move back by
// `period` (the memory must hold count + period). Returns count + period.
int repeatPeriod(std::int16_t* x, int count, int period) noexcept;

}  // namespace nativeaudio::jitter
