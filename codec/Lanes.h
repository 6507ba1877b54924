#pragma once
// Two doubles handled as one value, for loops that advance several independent sums side
// by side. Each lane is computed with exactly the operations of the scalar code, so results
// do not depend on whether the compiler uses vector instructions.

#include <cmath>
#include <cstring>

namespace nativeaudio::codec {

#if defined(__GNUC__) || defined(__clang__)
using Lanes2 = double __attribute__((vector_size(2 * sizeof(double))));
#else
struct Lanes2 {
    double v[2];
    double& operator[](int i) { return v[i]; }
    double operator[](int i) const { return v[i]; }
    friend Lanes2 operator+(Lanes2 a, Lanes2 b) { return {{a[0] + b[0], a[1] + b[1]}}; }
    friend Lanes2 operator*(Lanes2 a, Lanes2 b) { return {{a[0] * b[0], a[1] * b[1]}}; }
};
#endif

inline Lanes2 loadLanes(const double* p) {
    Lanes2 r;
    std::memcpy(&r, p, sizeof r);
    return r;
}

inline void storeLanes(double* p, Lanes2 v) {
    std::memcpy(p, &v, sizeof v);
}

inline Lanes2 broadcast(double x) {
    return Lanes2{x, x};
}

}  // namespace nativeaudio::codec
