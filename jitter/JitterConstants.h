#pragma once
// Sizes, time constants and tuning of the jitter buffer, in one place. Times inside the
// buffer are counted in samples of 16 kHz speech (16 per millisecond).

#include <cstddef>
#include <cstdint>

#include "codec/FrameFormat.h"

namespace nativeaudio::jitter {

// ---- Units ----
inline constexpr int FrameSamples = codec::FrameSamples;              // samples of one frame (15 ms)
inline constexpr std::size_t FrameBytes = codec::FrameBytes;          // bytes of one encoded frame
inline constexpr int SamplesPerMs = codec::SampleRateHz / 1000;       // samples per millisecond
inline constexpr std::int64_t TimeLimitMs = std::int64_t{1} << 50;    // times are clamped to +-this (35,000 years)
inline constexpr int SequenceSpan = 1 << 16;                          // sequence numbers wrap at this
inline constexpr std::int64_t TimestampSpan = std::int64_t{1} << 32;  // sender timestamps wrap at this

// ---- Frame store ----
inline constexpr int StoreFrames = 256;  // frames held ahead of playout (3.84 s); a power of two

inline constexpr int ResyncDrops = 50;  // frames dropped in a row as late or without room: the sender restarted

// ---- Delay estimator ----
inline constexpr int FloorBuckets = 6;                         // buckets of the sliding minimum of transit times
inline constexpr int FloorBucketSamples = 500 * SamplesPerMs;  // time one bucket covers (window: 3 s)
inline constexpr int HistogramBinSamples = 2 * SamplesPerMs;   // width of one bin of the relative delay histogram
inline constexpr int HistogramBins = 500;                      // bins: relative delays up to 1 s
inline constexpr double HistogramForgetting = 0.997;           // weight kept per arrival (memory about 5 s)
inline constexpr double LateFraction = 0.01;                   // share of frames the target lets arrive late
inline constexpr int StallGapSamples = 200 * SamplesPerMs;     // an arrival gap this long is a stall, not jitter

// ---- Target delay ----
inline constexpr int MinTargetSamples = 20 * SamplesPerMs;     // the target delay never goes below this
inline constexpr int MaxTargetSamples = 1000 * SamplesPerMs;   // nor above this
inline constexpr int MaxPullMarginSamples = 3 * FrameSamples;  // largest pull size added to the target as margin

// ---- Steering ----
inline constexpr int CompressMarginSamples = 15 * SamplesPerMs;  // compress when the delay exceeds the target by this
inline constexpr int ExpandMarginSamples = 4 * SamplesPerMs;     // expand when it falls this far below the target
inline constexpr int UnderrunConcealFrames = 3;                  // concealed frames while waiting before silence

// ---- Time stretching ----
inline constexpr int MinPeriodSamples = 40;               // shortest pitch period searched (400 Hz)
inline constexpr int MaxPeriodSamples = 320;              // longest pitch period searched (50 Hz)
inline constexpr int MinComparedSamples = 160;            // periods are compared over at least this many
inline constexpr double PeriodPreference = 0.05;          // a shorter period this close to the best wins
inline constexpr double CompressCorrelation = 0.8;        // periods at least this alike may be merged
inline constexpr double ExpandCorrelation = 0.6;          // periods at least this alike may be repeated
inline constexpr double PauseLevelRatio = 0.003;          // below this share of the speech level is a pause
inline constexpr double SilenceLevel = 100.0;             // mean square below this is a pause at any level
inline constexpr double SpeechLevelDecay = 0.995;         // per frame decay of the followed speech level
inline constexpr int HistorySamples = MaxPeriodSamples;   // played samples kept for expansion
inline constexpr int PendingCapacity = 8 * FrameSamples;  // decoded samples not yet played, at most

}  // namespace nativeaudio::jitter
