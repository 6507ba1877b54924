#pragma once
// Test signals, audio files written and read with libsndfile, and simple measurements.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace nativeaudio::tools::testing {

using Samples = std::vector<std::int16_t>;

struct Audio {
    Samples samples;  // interleaved
    int rate = 0;
    int channels = 0;
};

// Silence of length samples with a sine of frequency hz from begin to end.
Samples toneBurst(std::size_t length, std::size_t begin, std::size_t end, double hz, double amplitude,
                  int rate = 16000);

// Interleaves equally long channels.
Samples interleave(const Samples& left, const Samples& right);

// Writes 16-bit samples in the given libsndfile format (SF_FORMAT_WAV | SF_FORMAT_PCM_16 ...).
void writeAudio(const std::filesystem::path& path, const Samples& interleaved, int rate, int channels, int format);

// Writes samples given as 32-bit integers (full scale 2^31), e.g. for 24-bit files.
void writeAudioInt(const std::filesystem::path& path, const std::vector<int>& interleaved, int rate, int channels,
                   int format);

// Writes normalised floats, unclipped, e.g. to a 32-bit float WAV file.
void writeAudioFloat(const std::filesystem::path& path, const std::vector<float>& interleaved, int rate, int channels,
                     int format);

Audio readAudio(const std::filesystem::path& path);

// Headerless 16-bit little-endian PCM.
void writeRawPcm(const std::filesystem::path& path, const Samples& samples);
Samples rawPcmFromBytes(const std::string& bytes);

std::string readBytes(const std::filesystem::path& path);
void writeBytes(const std::filesystem::path& path, const std::string& bytes);

// Root mean square of samples [begin, end).
double rms(const Samples& samples, std::size_t begin, std::size_t end);

// First and last position where the magnitude exceeds a quarter of the peak.
struct LoudSpan {
    std::size_t first = 0;
    std::size_t last = 0;
};
LoudSpan loudSpan(const Samples& samples);

// Power of one frequency in samples (Goertzel).
double powerAt(const Samples& samples, double hz, int rate);

}  // namespace nativeaudio::tools::testing
