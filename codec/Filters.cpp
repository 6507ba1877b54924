#include "codec/Filters.h"

#include "codec/Avx2Kernels.h"
#include "codec/Lanes.h"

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
#if defined(NATIVEAUDIO_HAVE_AVX2_PATH)
    if (activeCodecPath() == CodecPath::Avx2) {
        return avx2::inverseFilter(x, a, mem);
    }
#endif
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

// The newest output stays in a register: reading it back through memory right after
// storing it would put a store-to-load round trip on the recursion's critical path.
Subframe allPoleFilter(const Subframe& in, const LpcSet& c, FilterMemory& mem) {
    FilterTrace trace{};
    loadMemory(mem, trace);
    double newest = mem[0];
    for (int n = 0; n < SubframeSamples; ++n) {
        const double y = allPoleOutput(in[n], c, newest, &trace[LpcOrder - 1 + n]);
        trace[LpcOrder + n] = y;
        newest = y;
    }
    storeMemory(trace, mem);
    Subframe out{};
    for (int n = 0; n < SubframeSamples; ++n) {
        out[n] = trace[LpcOrder + n];
    }
    return out;
}

void allPoleFilter3(const LpcSet& c, FilterLane a, FilterLane b, FilterLane d) {
#if defined(NATIVEAUDIO_HAVE_AVX2_PATH)
    if (activeCodecPath() == CodecPath::Avx2) {
        avx2::allPoleFilter3(c, a, b, d);
        return;
    }
#endif
    constexpr int Lanes = 3;
    const std::array<FilterLane, Lanes> lanes = {a, b, d};
    std::array<FilterTrace, Lanes> trace{};
    std::array<double, Lanes> newest{};
    for (int k = 0; k < Lanes; ++k) {
        loadMemory(*lanes[k].mem, trace[k]);
        newest[k] = (*lanes[k].mem)[0];
    }
    for (int n = 0; n < SubframeSamples; ++n) {
        std::array<double, Lanes> y{};
        for (int k = 0; k < Lanes; ++k) {
            y[k] = (*lanes[k].in)[n] + c[0] * newest[k];
        }
        for (int j = 1; j < LpcOrder; ++j) {
            for (int k = 0; k < Lanes; ++k) {
                y[k] = y[k] + c[j] * trace[k][LpcOrder - 1 + n - j];
            }
        }
        for (int k = 0; k < Lanes; ++k) {
            trace[k][LpcOrder + n] = y[k];
            newest[k] = y[k];
        }
    }
    for (int k = 0; k < Lanes; ++k) {
        storeMemory(trace[k], *lanes[k].mem);
        for (int n = 0; n < SubframeSamples; ++n) {
            (*lanes[k].out)[n] = trace[k][LpcOrder + n];
        }
    }
}

namespace {

// Register blocking: eight sums are kept side by side, as four pairs of lanes, while
// their terms stream past.
constexpr int Block = 8;
constexpr int BlockPairs = Block / 2;

// h[i] for i in -8..39 (zero below 0), and h[-i] for i in -39..8 (zero above 0), laid out
// so that the eight sums of a block read their terms from consecutive addresses.
struct PaddedResponse {
    std::array<double, Block + SubframeSamples> forward{};
    std::array<double, SubframeSamples + Block> reversed{};
    explicit PaddedResponse(const Subframe& h) {
        for (int n = 0; n < SubframeSamples; ++n) {
            forward[Block + n] = h[n];
            reversed[SubframeSamples - 1 - n] = h[n];
        }
    }
    const double* at(int i) const { return &forward[Block + i]; }                        // h[i], h[i+1], ...
    const double* negatedAt(int i) const { return &reversed[SubframeSamples - 1 + i]; }  // h[-i], h[-i-1], ...
};

}  // namespace

// Terms that fall outside a sum's range meet h = 0 and are added after all of its real
// terms; adding +-0 leaves a sum that started at +0 unchanged, so each result equals the
// sum over its own range alone.
Subframe backwardFilter(const Subframe& s, const Subframe& h) {
#if defined(NATIVEAUDIO_HAVE_AVX2_PATH)
    if (activeCodecPath() == CodecPath::Avx2) {
        return avx2::backwardFilter(s, h);
    }
#endif
    const PaddedResponse hp(h);
    Subframe d{};
    for (int k0 = 0; k0 < SubframeSamples; k0 += Block) {
        std::array<Lanes2, BlockPairs> acc{};
        for (int n = SubframeSamples - 1; n >= k0; --n) {
            const Lanes2 sn = broadcast(s[n]);
            const double* terms = hp.negatedAt(k0 - n);  // h[n-k0-t] for t = 0..7
            for (int q = 0; q < BlockPairs; ++q) {
                acc[q] = acc[q] + sn * loadLanes(terms + 2 * q);
            }
        }
        for (int q = 0; q < BlockPairs; ++q) {
            storeLanes(&d[k0 + 2 * q], acc[q]);
        }
    }
    return d;
}

Subframe convolve(const Subframe& h, const double* v) {
#if defined(NATIVEAUDIO_HAVE_AVX2_PATH)
    if (activeCodecPath() == CodecPath::Avx2) {
        return avx2::convolve(h, v);
    }
#endif
    const PaddedResponse hp(h);
    Subframe y{};
    for (int n0 = 0; n0 < SubframeSamples; n0 += Block) {
        std::array<Lanes2, BlockPairs> acc{};
        for (int m = 0; m < n0 + Block; ++m) {
            const Lanes2 vm = broadcast(v[m]);
            const double* terms = hp.at(n0 - m);  // h[n0+t-m] for t = 0..7
            for (int q = 0; q < BlockPairs; ++q) {
                acc[q] = acc[q] + loadLanes(terms + 2 * q) * vm;
            }
        }
        for (int q = 0; q < BlockPairs; ++q) {
            storeLanes(&y[n0 + 2 * q], acc[q]);
        }
    }
    return y;
}

}  // namespace nativeaudio::codec
