#include "codec/ReflectionCoding.h"

#include <cmath>

#include "codec/CodecTables.h"

namespace nativeaudio::codec {

Coefficients lpcToReflection(const LpcSet& predictor) {
    Coefficients k{};
    LpcSet b = predictor;
    for (int m = LpcOrder - 1; m >= 0; --m) {
        k[m] = b[m];
        if (std::fabs(b[m]) >= 1.0) {
            k[m] = UnstableReflection;
            continue;
        }
        if (m == 0) {
            break;
        }
        const double d = 1.0 - b[m] * b[m];
        LpcSet next = b;
        for (int j = 0; j < m; ++j) {
            next[j] = (b[j] + b[m] * b[m - 1 - j]) / d;
        }
        b = next;
    }
    return k;
}

LpcSet reflectionToLpc(const Coefficients& c) {
    LpcSet a{};
    LpcSet previous{};
    for (int m = 0; m < LpcOrder; ++m) {
        a[m] = c[m];
        for (int j = 0; j < m; ++j) {
            a[j] = previous[j] - c[m] * previous[m - 1 - j];
        }
        for (int j = 0; j <= m; ++j) {
            previous[j] = a[j];
        }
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
