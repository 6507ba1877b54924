#pragma once

namespace nativeaudio::platform {

// Runs the body of a function that a C library calls back. An exception must
// not unwind through the library's C frames, so it ends here and `onFailure`
// runs instead (it must not throw).
template <typename Body, typename OnFailure>
void runCallback(Body&& body, OnFailure&& onFailure) noexcept {
    try {
        body();
    } catch (...) {
        onFailure();
    }
}

// The same for a callback with nothing to undo.
template <typename Body>
void runCallback(Body&& body) noexcept {
    runCallback(body, [] {});
}

}  // namespace nativeaudio::platform
