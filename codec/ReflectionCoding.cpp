#include "codec/ReflectionCoding.h"

#include <cmath>

#include "codec/CodecTables.h"

namespace nativeaudio::codec {

// Both recursions update a[j] and a[m-1-j] from each other's old values, so they work
// in place on pairs.
Coefficients lpcToReflection(const LpcSet& predictor) {
    Coefficients k{};
    LpcSet b = predictor;
    for (int m = LpcOrder - 1; m >= 0; --m) {
        const double km = b[m];
        k[m] = km;
        if (std::fabs(km) >= 1.0) {
            k[m] = UnstableReflection;
            continue;
        }
        const double d = 1.0 - km * km;
        for (int j = 0, i = m - 1; j <= i; ++j, --i) {
            const double bj = b[j];
            const double bi = b[i];
            b[j] = (bj + km * bi) / d;
            b[i] = (bi + km * bj) / d;
        }
    }
    return k;
}

LpcSet reflectionToLpc(const Coefficients& c) {
    LpcSet a{};
    for (int m = 0; m < LpcOrder; ++m) {
        const double cm = c[m];
        for (int j = 0, i = m - 1; j <= i; ++j, --i) {
            const double aj = a[j];
            const double ai = a[i];
            a[j] = aj - cm * ai;
            a[i] = ai - cm * aj;
        }
        a[m] = cm;
    }
    return a;
}

double reflectionToLar(double c) {
    if (c == 0.0) {
        return 0.0;
    }
    return std::log((1.0 - c) / (1.0 + c));
}

double larToReflection(double x) {
    const double e = std::exp(x);
    if (e == 0.0) {
        return 0.0;
    }
    const double c = (1.0 - e) / (1.0 + e);
    return std::fabs(c) < 1.0 ? c : 0.0;
}

std::int32_t quantiseReflectionLevel(int j, double c) {
    const std::int32_t start = ReflectionWindowStart[j];
    const std::int32_t last = start + ReflectionWindowLength[j] - 1;
    std::int32_t level = start;
    while (level < last && static_cast<double>(ReflectionThresholds[level]) < c) {
        ++level;
    }
    return level;
}

std::int32_t receivedReflectionLevel(int j, std::int32_t index) {
    const std::int32_t level = ReflectionWindowStart[j] + index;
    return level < ReflectionLevels ? level : ReflectionLevels - 1;
}

LpcSets interpolateLpcSets(const Coefficients& newerLar, const Coefficients& olderLar) {
    LpcSets sets{};
    for (int s = 0; s < SubframesPerFrame; ++s) {
        const double newerWeight = static_cast<double>(s + 1) * InterpolationStep;
        const double olderWeight = static_cast<double>(SubframesPerFrame - 1 - s) * InterpolationStep;
        Coefficients reflection{};
        for (int j = 0; j < LpcOrder; ++j) {
            reflection[j] = larToReflection(newerWeight * newerLar[j] + olderWeight * olderLar[j]);
        }
        sets[s] = reflectionToLpc(reflection);
    }
    return sets;
}

ReflGroups quantiseReflection(const LpcSet& predictor, ReflectionEncoderState state, LpcSets& sets) {
    const Coefficients k = lpcToReflection(predictor);
    const auto& levelLars = reflectionLevelLars();
    ReflIndices found{};
    Coefficients lar{};
    for (int j = 0; j < LpcOrder; ++j) {
        const std::int32_t level = quantiseReflectionLevel(j, k[j]);
        found[j] = level - ReflectionWindowStart[j];
        lar[j] = levelLars[level];
    }
    const ReflGroups groups = groupReflIndices(state.pendingReflIndex);
    sets = interpolateLpcSets(state.prevLar, state.prevPrevLar);
    state.prevPrevLar = state.prevLar;
    state.prevLar = lar;
    state.pendingReflIndex = found;
    return groups;
}

LpcSets decodeReflection(const ReflGroups& groups, Coefficients& curLar, Coefficients& decPrevLar) {
    const ReflIndices index = splitReflGroups(groups);
    const auto& levelLars = reflectionLevelLars();
    for (int j = 0; j < LpcOrder; ++j) {
        curLar[j] = levelLars[receivedReflectionLevel(j, index[j])];
    }
    const LpcSets sets = interpolateLpcSets(curLar, decPrevLar);
    decPrevLar = curLar;
    return sets;
}

}  // namespace nativeaudio::codec
