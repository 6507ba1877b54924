#pragma once
// The encoded file: a headerless run of 30-byte frames, each coding 240 samples.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "codec/CodecConstants.h"
#include "tools/speechcodec/InputFile.h"

namespace nativeaudio::tools {

using EncodedFrame = std::span<std::uint8_t, codec::FrameBytes>;

// Reads the whole frames of an encoded file in order and notes a trailing partial frame.
class EncodedFrameReader {
public:
    explicit EncodedFrameReader(InputFile file);

    // Fills frame with the next whole frame; false at the end of the input.
    bool next(EncodedFrame frame);

    // Bytes after the last whole frame, known once next() has returned false.
    std::size_t trailingBytes() const { return trailingBytes_; }

    // The frame count, when the input is a regular file.
    std::optional<std::uint64_t> expectedFrames() const;

    const std::string& description() const { return file_.description(); }

private:
    InputFile file_;
    std::size_t trailingBytes_ = 0;
};

struct EncodedFileSummary {
    std::uint64_t frames = 0;
    std::size_t trailingBytes = 0;
};

// Counts the frames of an encoded file: from its size when it is a regular file,
// otherwise by reading it through.
EncodedFileSummary summarizeEncodedFile(InputFile& file);

// Playing time of a number of frames, in seconds.
double durationSeconds(std::uint64_t frames);

// Bits per second of an encoded stream.
double bitRate();

// The warning given for a trailing partial frame.
std::string partialFrameWarning(const std::string& description, std::size_t trailingBytes);

}  // namespace nativeaudio::tools
