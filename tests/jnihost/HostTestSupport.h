#pragma once
// Shared pieces of the host's tests: the library under test, loaded once, and where a
// decoded recording lines up with the speech that was played.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "NativeAudioLibrary.h"

namespace nativeaudio::jnihost::testing {

// The library named by NATIVEAUDIO_LIBRARY, else the one this build made. A library that
// does not load or lacks a method ends the test program with the reason.
const NativeAudioLibrary& libraryUnderTest();

// Where `source` lies in `decoded` and how well it matches there: the best normalised
// correlation within a few hundred samples of where their onsets say.
struct Alignment {
    std::size_t lag = 0;
    double correlation = 0.0;
};
Alignment align(const std::vector<std::int16_t>& decoded, const std::vector<std::int16_t>& source);

}  // namespace nativeaudio::jnihost::testing
