/*
 * Loads the library under test once for the whole test program, and finds where a source signal
 * lies inside a decoded one. align narrows its search with onsets: the first sample of each signal
 * at magnitude 1000 gives a guessed lag. Only lags within 800 samples of that guess are scored by
 * normalised correlation, and the best one is kept.
 */
#include "HostTestSupport.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace nativeaudio::jnihost::testing {
namespace {

constexpr std::int16_t OnsetLevel = 1000;
constexpr std::size_t OnsetSearchSamples = 800;

// First sample whose magnitude reaches `level`.
std::size_t onset(const std::vector<std::int16_t>& samples, std::int16_t level) {
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(static_cast<int>(samples[i])) >= level) {
            return i;
        }
    }
    // A signal that never reaches the level gives its own size.
    return samples.size();
}

}  // namespace

const NativeAudioLibrary& libraryUnderTest() {
    // The static local is built on the first call only. A load failure ends the program instead of
    // returning.
    static const std::unique_ptr<NativeAudioLibrary> library = [] {
        const char* named = std::getenv("NATIVEAUDIO_LIBRARY");
        const std::string file = named != nullptr ? named : NATIVEAUDIO_LIBRARY_FILE;
        std::string error;
        auto loaded = NativeAudioLibrary::load(file, error);
        if (!loaded) {
            std::fprintf(stderr, "cannot use the library %s: %s\n", file.c_str(), error.c_str());
            std::exit(EXIT_FAILURE);
        }
        return loaded;
    }();
    return *library;
}

Alignment align(const std::vector<std::int16_t>& decoded, const std::vector<std::int16_t>& source) {
    const std::size_t decodedOnset = onset(decoded, OnsetLevel);
    // The guess is the decoded onset minus the source onset, held at zero if the source's onset is
    // later. For example, onsets 5000 and 1200 give 3800.
    const std::size_t guess = decodedOnset - std::min(decodedOnset, onset(source, OnsetLevel));
    // With a guess of 3800, lags from 3000 through 4600 are tried; a guess under 800 starts at 0.
    const std::size_t first = guess > OnsetSearchSamples ? guess - OnsetSearchSamples : 0;
    Alignment best;
    // The loop also stops where the source would run past the end of decoded. If decoded is too
    // short for any lag, the result is lag 0 with correlation 0.
    for (std::size_t lag = first; lag <= guess + OnsetSearchSamples && lag + source.size() <= decoded.size(); ++lag) {
        double xy = 0.0;
        double xx = 0.0;
        double yy = 0.0;
        for (std::size_t n = 0; n < source.size(); ++n) {
            const double x = source[n];
            const double y = decoded[lag + n];
            xy += x * y;
            xx += x * x;
            yy += y * y;
        }
        // Silence in either window scores zero instead of dividing by zero.
        const double correlation = (xx > 0.0 && yy > 0.0) ? xy / std::sqrt(xx * yy) : 0.0;
        // Strictly greater keeps the earliest of equal lags, and no positive correlation leaves
        // the result at {0, 0}.
        if (correlation > best.correlation) {
            best = {lag, correlation};
        }
    }
    return best;
}

}  // namespace nativeaudio::jnihost::testing
