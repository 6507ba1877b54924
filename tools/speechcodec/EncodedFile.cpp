/*
 * Reads and measures the headerless encoded stream in whole frames. EncodedFrameReader hands out
 * blocks of frames until a short read marks the end, then remembers the leftover byte count. The
 * free functions derive frame count, duration and bit rate from the frame constants.
 */
#include "tools/speechcodec/EncodedFile.h"

#include <array>
#include <utility>

namespace nativeaudio::tools {

EncodedFrameReader::EncodedFrameReader(InputFile file) : file_(std::move(file)) {}

std::size_t EncodedFrameReader::next(std::span<std::uint8_t> frames) {
    // Not read again after its end: a terminal would wait for more.
    if (finished_)
        return 0;
    // Rounds the buffer down to whole frames: a 100-byte span with 30-byte frames asks for 90
    // bytes.
    const std::size_t wanted = frames.size() / codec::FrameBytes * codec::FrameBytes;
    const std::size_t got = file_.read(frames.data(), wanted);
    if (got < wanted) {
        finished_ = true;
        // Example: a final read of 95 bytes gives 3 frames and 5 trailing bytes.
        trailingBytes_ = got % codec::FrameBytes;
    }
    return got / codec::FrameBytes;
}

std::optional<std::uint64_t> EncodedFrameReader::expectedFrames() const {
    if (const auto size = file_.size())
        return *size / codec::FrameBytes;
    return std::nullopt;
}

EncodedFileSummary summarizeEncodedFile(InputFile& file) {
    std::uint64_t bytes = 0;
    // A regular file is measured by its size without reading; a pipe is drained and counted.
    if (const auto size = file.size()) {
        bytes = *size;
    } else {
        std::array<std::uint8_t, 1 << 16> buffer{};
        while (const std::size_t n = file.read(buffer.data(), buffer.size()))
            bytes += n;
    }
    return {bytes / codec::FrameBytes, static_cast<std::size_t>(bytes % codec::FrameBytes)};
}

double durationSeconds(std::uint64_t frames) {
    return static_cast<double>(frames) * codec::FrameSamples / codec::SampleRateHz;
}

double bitRate() {
    // 30 bytes are 240 bits per frame; 16000 / 240 frames per second makes 16000 bit/s.
    return static_cast<double>(codec::FrameBytes * 8) * codec::SampleRateHz / codec::FrameSamples;
}

std::string partialFrameWarning(const std::string& description, std::size_t trailingBytes) {
    return description + " ends with a partial frame of " + std::to_string(trailingBytes) + " bytes, ignored";
}

}  // namespace nativeaudio::tools
