/*
 * Test helpers that make, store and measure audio. They synthesize tone bursts, interleave two
 * channels, write and read files through libsndfile, and read back every file as 16-bit samples.
 * They also convert raw little-endian PCM and compute measures of a signal: RMS over a range, the
 * span of loud samples, and the power at one frequency. File failures throw std::runtime_error
 * naming the path.
 */
#include "AudioFixtures.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <numbers>
#include <stdexcept>

namespace nativeaudio::tools::testing {

namespace {

// libsndfile takes the rate, channels and format from info; on failure, sf_strerror(nullptr) gives
// the error of the last open.
SNDFILE* openForWriting(const std::filesystem::path& path, int rate, int channels, int format) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        throw std::runtime_error("cannot create " + path.string() + ": " + sf_strerror(nullptr));
    return file;
}

// Writes whole frames: 5 interleaved samples on 2 channels give 2 frames, and the odd sample is
// never written. The file is closed before the count check, so a short write does not leave it
// open.
template <typename Sample, typename Writer>
void writeFrames(const std::filesystem::path& path, const std::vector<Sample>& interleaved, int rate, int channels,
                 int format, Writer writer) {
    SNDFILE* file = openForWriting(path, rate, channels, format);
    const auto frames = static_cast<sf_count_t>(interleaved.size() / static_cast<std::size_t>(channels));
    const sf_count_t written = writer(file, interleaved.data(), frames);
    sf_close(file);
    if (written != frames)
        throw std::runtime_error("short write to " + path.string());
}

}  // namespace

// The burst fills [begin, end), clipped to length, and is zero elsewhere. Its phase counts from
// begin, so each burst starts at zero.
Samples toneBurst(std::size_t length, std::size_t begin, std::size_t end, double hz, double amplitude, int rate) {
    Samples samples(length, 0);
    for (std::size_t i = begin; i < end && i < length; ++i) {
        const double phase = 2.0 * std::numbers::pi * hz * static_cast<double>(i - begin) / rate;
        samples[i] = static_cast<std::int16_t>(std::lround(amplitude * std::sin(phase)));
    }
    return samples;
}

// The output length follows left, so right must be at least as long.
Samples interleave(const Samples& left, const Samples& right) {
    Samples both;
    for (std::size_t i = 0; i < left.size(); ++i) {
        both.push_back(left[i]);
        both.push_back(right[i]);
    }
    return both;
}

void writeAudio(const std::filesystem::path& path, const Samples& interleaved, int rate, int channels, int format) {
    writeFrames(path, interleaved, rate, channels, format, sf_writef_short);
}

void writeAudioInt(const std::filesystem::path& path, const std::vector<int>& interleaved, int rate, int channels,
                   int format) {
    writeFrames(path, interleaved, rate, channels, format, sf_writef_int);
}

void writeAudioFloat(const std::filesystem::path& path, const std::vector<float>& interleaved, int rate, int channels,
                     int format) {
    writeFrames(path, interleaved, rate, channels, format, sf_writef_float);
}

// libsndfile converts any sample format to 16-bit on read; rate and channels come from the file
// header.
Audio readAudio(const std::filesystem::path& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        throw std::runtime_error("cannot read " + path.string() + ": " + sf_strerror(nullptr));
    Audio audio;
    audio.rate = info.samplerate;
    audio.channels = info.channels;
    audio.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_short(file, audio.samples.data(), info.frames);
    sf_close(file);
    return audio;
}

// Low byte first: -2 is 0xFFFE and is written as FE then FF.
void writeRawPcm(const std::filesystem::path& path, const Samples& samples) {
    std::string bytes;
    for (const std::int16_t sample : samples) {
        const auto bits = static_cast<std::uint16_t>(sample);
        bytes.push_back(static_cast<char>(bits & 0xFF));
        bytes.push_back(static_cast<char>(bits >> 8));
    }
    writeBytes(path, bytes);
}

// The inverse of writeRawPcm; an odd trailing byte is ignored.
Samples rawPcmFromBytes(const std::string& bytes) {
    Samples samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto low = static_cast<std::uint8_t>(bytes[2 * i]);
        const auto high = static_cast<std::uint8_t>(bytes[2 * i + 1]);
        samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
    }
    return samples;
}

std::string readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

double rms(const Samples& samples, std::size_t begin, std::size_t end) {
    double sum = 0.0;
    for (std::size_t i = begin; i < end; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    // An empty range returns 0 instead of dividing by zero.
    return end > begin ? std::sqrt(sum / static_cast<double>(end - begin)) : 0.0;
}

// Finds the first and last index whose magnitude is above a quarter of the peak. With a peak of
// 1000, 250 is not loud and 251 is. If all samples are silent, the span stays as LoudSpan was
// default-built.
LoudSpan loudSpan(const Samples& samples) {
    int peak = 0;
    for (const std::int16_t sample : samples)
        peak = std::max(peak, std::abs(int{sample}));
    LoudSpan span;
    bool found = false;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (4 * std::abs(int{samples[i]}) <= peak)
            continue;
        if (!found)
            span.first = i;
        span.last = i;
        found = true;
    }
    return span;
}

// Goertzel filter: runs the recursion with coefficient 2cos(2πf/rate) over all samples, and the
// last two states give the squared magnitude at hz.
double powerAt(const Samples& samples, double hz, int rate) {
    const double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * hz / rate);
    double previous = 0.0;
    double beforePrevious = 0.0;
    for (const std::int16_t sample : samples) {
        const double current = sample + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    return previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
}

}  // namespace nativeaudio::tools::testing
