#pragma once
// Tables whose values involve cosines and exponentials, stored as exact constants so that
// the codec calls no maths library function and reads the same numbers on every system.
// codec/tablegen writes PrecomputedTables.cpp from the formulas in TableFormulas.h.

#include "codec/CodecConstants.h"

namespace nativeaudio::codec {

// Squared Hamming window of period 400 (analysisWindowValue).
extern const double AnalysisWindowTable[AnalysisWindowLength];

// Reflection coefficient of subframe s interpolated on log-area ratios between grid levels
// `newer` and `older`: [s][newer][older].
extern const double InterpolatedReflectionTable[SubframesPerFrame][ReflectionLevels][ReflectionLevels];

}  // namespace nativeaudio::codec
