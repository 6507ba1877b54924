#include "codec/Filters.h"

namespace nativeaudio::codec {
namespace {

// The filter's past outputs (oldest first) followed by the 40 new ones, so that the
// recursion reads y[n-1-j] without shifting a memory every sample.
using FilterTrace = std::array<double, LpcOrder + SubframeSamples>;

void loadMemory(const FilterMemory& mem, FilterTrace& trace) {
    for (int j = 0; j < LpcOrder; ++j) {
        trace[LpcOrder - 1 - j] = mem[j];
    }
}

void storeMemory(const FilterTrace& trace, FilterMemory& mem) {
    for (int j = 0; j < LpcOrder; ++j) {
        mem[j] = trace[LpcOrder + SubframeSamples - 1 - j];
    }
}

}  // namespace

Subframe inverseFilter(const double* x, const LpcSet& a, FilterMemory& mem) {
    FilterTrace input{};
    loadMemory(mem, input);
    for (int n = 0; n < SubframeSamples; ++n) {
        input[LpcOrder + n] = x[n];
    }
    // The outputs do not feed back, so the 40 sums advance side by side, each
    // subtracting its terms in ascending j.
    Subframe residual{};
    for (int n = 0; n < SubframeSamples; ++n) {
        residual[n] = x[n];
    }
    for (int j = 0; j < LpcOrder; ++j) {
        for (int n = 0; n < SubframeSamples; ++n) {
            residual[n] = residual[n] - a[j] * input[LpcOrder - 1 + n - j];
        }
    }
    storeMemory(input, mem);
    return residual;
}

LpcSet weightCoefficients(const LpcSet& a) {
    LpcSet aw{};
    double g = WeightingFactor;
    for (int j = 0; j < LpcOrder; ++j) {
        aw[j] = g * a[j];
        g = g * WeightingFactor;
    }
    return aw;
}

Subframe allPoleFilter(const Subframe& in, const LpcSet& c, FilterMemory& mem) {
    FilterTrace trace{};
    loadMemory(mem, trace);
    for (int n = 0; n < SubframeSamples; ++n) {
        const double* past = &trace[LpcOrder - 1 + n];  // past[-j] is y[n-1-j]
        double y = in[n];
        for (int j = 0; j < LpcOrder; ++j) {
            y = y + c[j] * past[-j];
        }
        trace[LpcOrder + n] = y;
    }
    storeMemory(trace, mem);
    Subframe out{};
    for (int n = 0; n < SubframeSamples; ++n) {
        out[n] = trace[LpcOrder + n];
    }
    return out;
}

Subframe impulseResponse(const LpcSet& c) {
    // Terms on the zero memory are +-0 and leave the sum unchanged (it never holds -0),
    // so only the products on earlier outputs are added.
    Subframe h{};
    h[0] = 1.0;
    for (int n = 1; n < SubframeSamples; ++n) {
        double y = 0.0;
        const int terms = n < LpcOrder ? n : LpcOrder;
        for (int j = 0; j < terms; ++j) {
            y = y + c[j] * h[n - 1 - j];
        }
        h[n] = y;
    }
    return h;
}

Subframe backwardFilter(const Subframe& s, const Subframe& h) {
    // Outer loop over n (descending) so the 40 sums advance side by side.
    Subframe d{};
    for (int n = SubframeSamples - 1; n >= 0; --n) {
        for (int k = 0; k <= n; ++k) {
            d[k] = d[k] + s[n] * h[n - k];
        }
    }
    return d;
}

Subframe convolve(const Subframe& h, const double* v) {
    Subframe y{};
    for (int m = 0; m < SubframeSamples; ++m) {
        for (int n = m; n < SubframeSamples; ++n) {
            y[n] = y[n] + h[n - m] * v[m];
        }
    }
    return y;
}

}  // namespace nativeaudio::codec
