#pragma once
// Whether every value of an array is finite.

#include <array>
#include <cstddef>

namespace nativeaudio::codec {

// Without branches, so that the loop runs in vector instructions: x - x is 0 exactly when
// x is finite.
template <std::size_t N>
bool allFinite(const std::array<double, N>& values) {
    bool finite = true;
    for (const double v : values) {
        finite &= (v - v) == 0.0;
    }
    return finite;
}

}  // namespace nativeaudio::codec
