/*
 * Helpers that tests use to find played or recorded audio. makeTestSignal draws 16-bit samples
 * from a seeded linear congruential generator, so the same seed always gives the same samples.
 * findSamples locates one run of samples inside another. Raw files are written and read back as
 * int16 values in host byte order, with samplesOf doing the conversion. TemporaryFolder creates a
 * unique folder under TMPDIR or /tmp and deletes it recursively when destroyed.
 */
#include "support/TestSignal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace nativeaudio::platform::testing {

namespace {

// A 32-bit linear congruential generator (Numerical Recipes constants).
constexpr std::uint32_t LcgMultiplier = 1664525u;
constexpr std::uint32_t LcgIncrement = 1013904223u;
constexpr int SampleShift = 16;
constexpr std::int16_t Amplitude = 12000;  // well clear of clipping
constexpr std::int16_t SmallestMagnitude = 1;

}  // namespace

std::vector<std::int16_t> makeTestSignal(std::size_t samples, std::uint32_t seed) {
    std::vector<std::int16_t> signal(samples);
    std::uint32_t state = seed;
    for (std::int16_t& sample : signal) {
        state = state * LcgMultiplier + LcgIncrement;
        // state >> 16 keeps the upper 16 bits, 0..65535, which stay positive as int32, so the
        // remainder by Amplitude lies in 0..11999.
        auto value = static_cast<std::int16_t>(static_cast<std::int32_t>(state >> SampleShift) % Amplitude);
        // Zero is the only value caught here, and it becomes 1. For example, a state whose upper
        // half is 24000 gives 0 and is stored as 1.
        if (value > -SmallestMagnitude && value < SmallestMagnitude) {
            value = SmallestMagnitude;
        }
        sample = value;
    }
    return signal;
}

std::optional<std::size_t> findSamples(std::span<const std::int16_t> haystack, std::span<const std::int16_t> needle) {
    const auto found = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end());
    // std::search finds an empty needle at position 0, so an empty needle is turned into nullopt
    // explicitly.
    if (found == haystack.end() || needle.empty()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(std::distance(haystack.begin(), found));
}

bool writeRawSamples(const std::string& path, std::span<const std::int16_t> samples) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size_bytes()));
    return static_cast<bool>(out);
}

std::vector<std::int16_t> readRawSamples(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file. A missing file gives no bytes and therefore an empty result.
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return samplesOf(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size());
}

std::vector<std::int16_t> samplesOf(const std::byte* data, std::size_t bytes) {
    // Whole samples only: an odd trailing byte is dropped, so 5 bytes give 2 samples.
    std::vector<std::int16_t> samples(bytes / sizeof(std::int16_t));
    if (!samples.empty()) {
        // Skipping memcpy when there are no samples means a null data pointer with zero bytes is
        // never handed to it.
        std::memcpy(samples.data(), data, samples.size() * sizeof(std::int16_t));
    }
    return samples;
}

TemporaryFolder::TemporaryFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/nativeaudio-test-XXXXXX";
    // mkdtemp rewrites the pattern in place. On failure path_ stays empty and the destructor
    // deletes nothing.
    if (::mkdtemp(pattern.data()) != nullptr) {
        path_ = pattern;
    }
}

TemporaryFolder::~TemporaryFolder() {
    if (!path_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
}

}  // namespace nativeaudio::platform::testing
