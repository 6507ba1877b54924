#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace nativeaudio::platform::testing {

// A noise-like signal that never repeats within its length and has no
// silent samples, so finding it in a recording locates it exactly.
std::vector<std::int16_t> makeTestSignal(std::size_t samples, std::uint32_t seed);

// Position of `needle` in `haystack`, sample for sample, if it is there.
std::optional<std::size_t> findSamples(std::span<const std::int16_t> haystack, std::span<const std::int16_t> needle);

// Raw 16-bit little-endian files.
bool writeRawSamples(const std::string& path, std::span<const std::int16_t> samples);
std::vector<std::int16_t> readRawSamples(const std::string& path);

std::vector<std::int16_t> samplesOf(const std::byte* data, std::size_t bytes);

// A fresh folder under the system's temporary folder, removed with all its
// content when the object goes. path() is empty if it could not be made.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace nativeaudio::platform::testing
