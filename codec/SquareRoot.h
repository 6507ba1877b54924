#pragma once
// Square root without the maths library, so that results are the same everywhere.

namespace nativeaudio::codec {

// Square root by Newton's iteration, for x in [0, 1]; 0 for x <= 0.
inline double squareRoot(double x) {
    if (x <= 0.0) {
        return 0.0;
    }
    double r = 1.0;
    for (int i = 0; i < 30; ++i) {
        r = 0.5 * (r + x / r);
    }
    return r;
}

}  // namespace nativeaudio::codec
