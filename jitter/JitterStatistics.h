#pragma once
// What a jitter buffer has done so far, as its statistics() reports it.

#include <cstdint>

namespace nativeaudio::jitter {

struct JitterStatistics {
    int currentDelayMs = 0;                // how long the speech now playing waited beyond the fastest transit
    int targetDelayMs = 0;                 // the delay the buffer steers to
    int bufferedMs = 0;                    // speech held: frames up to the newest received, and decoded samples
    std::uint64_t framesReceived = 0;      // frames stored for playout
    std::uint64_t framesDecoded = 0;       // frames played
    std::uint64_t framesConcealed = 0;     // frames whose turn came before they did, played as concealment
    std::uint64_t framesLate = 0;          // frames dropped because their turn had passed
    std::uint64_t framesDuplicate = 0;     // frames dropped because they came before
    std::uint64_t framesOverflow = 0;      // frames dropped because they were too far ahead to hold
    std::uint64_t samplesExpanded = 0;     // samples added by repeating pitch periods
    std::uint64_t samplesCompressed = 0;   // samples taken away by merging pitch periods
    std::uint64_t expandOperations = 0;    // periods repeated
    std::uint64_t compressOperations = 0;  // periods merged
    std::uint64_t underrunSamples = 0;     // samples of concealment or silence played while no frame was held
};

}  // namespace nativeaudio::jitter
