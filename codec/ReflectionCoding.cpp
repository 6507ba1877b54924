/*
 * Converts between predictors and reflection coefficients, places each coefficient on its own
 * window of a shared level grid, and builds six subframe predictors per frame by looking up
 * interpolated coefficients between two frames' levels and running the step-up recursion. The
 * encoder sends the indices found on its previous call and interpolates between the levels of the
 * two calls before, which are the same two frames the decoder interpolates between when that frame
 * arrives. The staged path runs in order: levels, interpolateReflectionSet for each of the six
 * sets, stepUpOrders over ascending ranges from order 0, then stagedLpcSetsResult.
 */
#include "codec/ReflectionCoding.h"

#include <cmath>

#include "codec/Avx2Kernels.h"
#include "codec/CodecTables.h"
#include "codec/PrecomputedTables.h"

namespace nativeaudio::codec {

// Both recursions update a[j] and a[m-1-j] from each other's old values, so they work
// in place on pairs.
Coefficients lpcToReflection(const LpcSet& predictor) {
    Coefficients k{};
    LpcSet b = predictor;
    for (int m = LpcOrder - 1; m >= 0; --m) {
        const double km = b[m];
        k[m] = km;
        // An order with |b[m]| >= 1 records UnstableReflection and leaves b unreduced, so the
        // lower orders are taken from the unreduced coefficients.
        if (std::fabs(km) >= 1.0) {
            k[m] = UnstableReflection;
            continue;
        }
        const double d = 1.0 - km * km;
        // j and i walk inward from both ends; when m - 1 is even they meet on the middle entry,
        // which is read once and written twice with the same value.
        for (int j = 0, i = m - 1; j <= i; ++j, --i) {
            const double bj = b[j];
            const double bi = b[i];
            // Dividing by 1 - km * km undoes one order of the step-up recursion.
            b[j] = (bj + km * bi) / d;
            b[i] = (bi + km * bj) / d;
        }
    }
    return k;
}

namespace {

// One order of the step-up recursion: a[j] -= c * a[m-1-j] for j < m, from the old values,
// then a[m] = c.
void stepUpOrder(LpcSet& a, int m, double c) {
    for (int j = 0, i = m - 1; j <= i; ++j, --i) {
        const double aj = a[j];
        const double ai = a[i];
        a[j] = aj - c * ai;
        a[i] = ai - c * aj;
    }
    a[m] = c;
}

// The step-up recursion for the six sets at once, so that their independent chains overlap.
LpcSets stepUpSets(const std::array<Coefficients, SubframesPerFrame>& c) {
#if defined(NATIVEAUDIO_HAVE_AVX2_PATH)
    if (activeCodecPath() == CodecPath::Avx2) {
        return avx2::stepUpSets(c);
    }
#endif
    LpcSets a{};
    // Orders outside and sets inside: every set advances one order before the next, and each set
    // still sees its orders in ascending m, so each result equals reflectionToLpc of that set.
    for (int m = 0; m < LpcOrder; ++m) {
        for (int s = 0; s < SubframesPerFrame; ++s) {
            stepUpOrder(a[s], m, c[s][m]);
        }
    }
    return a;
}

}  // namespace

LpcSet reflectionToLpc(const Coefficients& c) {
    LpcSet a{};
    for (int m = 0; m < LpcOrder; ++m) {
        stepUpOrder(a, m, c[m]);
    }
    return a;
}

std::int32_t quantiseReflectionLevel(int j, double c) {
    const std::int32_t start = ReflectionWindowStart[j];
    const std::int32_t last = start + ReflectionWindowLength[j] - 1;
    std::int32_t level = start;
    // The level climbs while its threshold is below c and stops at the window's last level; e.g. a
    // window starting at 3 of length 4 covers levels 3..6, and a c above all their thresholds gets
    // 6.
    while (level < last && static_cast<double>(ReflectionThresholds[level]) < c) {
        ++level;
    }
    return level;
}

std::int32_t receivedReflectionLevel(int j, std::int32_t index) {
    const std::int32_t level = ReflectionWindowStart[j] + index;
    // Any level past the grid is taken as the last one.
    return level < ReflectionLevels ? level : ReflectionLevels - 1;
}

LpcSets interpolateLpcSets(const LarLevels& newer, const LarLevels& older) {
    // Encoder and decoder interpolate only between log-area ratios of grid levels, so every
    // interpolated coefficient is an entry of the precomputed table.
    std::array<Coefficients, SubframesPerFrame> reflection{};
    for (int s = 0; s < SubframesPerFrame; ++s) {
        for (int j = 0; j < LpcOrder; ++j) {
            // Reading the table by level, rather than computing log-area ratios, gives encoder and
            // decoder identical coefficients.
            reflection[s][j] = InterpolatedReflectionTable[s][newer[j]][older[j]];
        }
    }
    return stepUpSets(reflection);
}

ReflGroups quantiseLarLevels(const LpcSet& predictor, ReflectionEncoderState state, StagedLpcSets& staged) {
    const Coefficients k = lpcToReflection(predictor);
    ReflIndices found{};
    LarLevels levels{};
    for (int j = 0; j < LpcOrder; ++j) {
        levels[j] = quantiseReflectionLevel(j, k[j]);
        found[j] = levels[j] - ReflectionWindowStart[j];
    }
    // The groups are built from the previous call's indices before pendingReflIndex is
    // overwritten, so each frame carries indices one call old.
    const ReflGroups groups = groupReflIndices(state.pendingReflIndex);
    // staged must take the two older levels before the shift below overwrites them.
    staged.newer = state.prevLarLevel;
    staged.older = state.prevPrevLarLevel;
    // state holds references, so these assignments reach the caller's arrays although state is
    // passed by value.
    state.prevPrevLarLevel = state.prevLarLevel;
    state.prevLarLevel = levels;
    state.pendingReflIndex = found;
    return groups;
}

ReflGroups quantiseReflection(const LpcSet& predictor, ReflectionEncoderState state, LpcSets& sets) {
    StagedLpcSets staged;
    const ReflGroups groups = quantiseLarLevels(predictor, state, staged);
    sets = interpolateLpcSets(staged.newer, staged.older);
    return groups;
}

LpcSets decodeReflection(const ReflGroups& groups, LarLevels& curLarLevel, LarLevels& decPrevLarLevel) {
    const ReflIndices index = splitReflGroups(groups);
    for (int j = 0; j < LpcOrder; ++j) {
        curLarLevel[j] = receivedReflectionLevel(j, index[j]);
    }
    const LpcSets sets = interpolateLpcSets(curLarLevel, decPrevLarLevel);
    // This frame's levels become the older side for the next frame.
    decPrevLarLevel = curLarLevel;
    return sets;
}

void receiveLarLevels(const ReflGroups& groups, LarLevels& curLarLevel, LarLevels& decPrevLarLevel,
                      StagedLpcSets& staged) {
    const ReflIndices index = splitReflGroups(groups);
    for (int j = 0; j < LpcOrder; ++j) {
        curLarLevel[j] = receivedReflectionLevel(j, index[j]);
    }
    // decPrevLarLevel is advanced right away, so staged keeps its own copies for the later stages.
    staged.newer = curLarLevel;
    staged.older = decPrevLarLevel;
    decPrevLarLevel = curLarLevel;
}

void interpolateReflectionSet(StagedLpcSets& staged, int s) {
    for (int j = 0; j < LpcOrder; ++j) {
        // Stored [order][set] so that the six sets of one order lie side by side.
        staged.reflection[j][s] = InterpolatedReflectionTable[s][staged.newer[j]][staged.older[j]];
    }
}

// The operations of stepUpOrder on each set, in the same order.
void stepUpOrders(StagedLpcSets& staged, int first, int last) {
#if defined(NATIVEAUDIO_HAVE_AVX2_PATH)
    if (activeCodecPath() == CodecPath::Avx2) {
        avx2::stepUpOrders(staged, first, last);
        return;
    }
#endif
    auto& a = staged.lpc;
    // lpc starts at zero and must be stepped up from order 0 in ascending ranges; each order reads
    // the coefficients left by the orders before it.
    for (int m = first; m < last; ++m) {
        for (int s = 0; s < SubframesPerFrame; ++s) {
            const double c = staged.reflection[m][s];
            for (int j = 0, i = m - 1; j <= i; ++j, --i) {
                const double aj = a[j][s];
                const double ai = a[i][s];
                a[j][s] = aj - c * ai;
                a[i][s] = ai - c * aj;
            }
            a[m][s] = c;
        }
    }
}

LpcSets stagedLpcSetsResult(const StagedLpcSets& staged) {
    LpcSets sets{};
    for (int s = 0; s < SubframesPerFrame; ++s) {
        for (int j = 0; j < LpcOrder; ++j) {
            // Transposes [coefficient][set] back to one predictor per subframe.
            sets[s][j] = staged.lpc[j][s];
        }
    }
    return sets;
}

}  // namespace nativeaudio::codec
