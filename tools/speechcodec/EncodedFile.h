#pragma once
// The encoded file: a headerless run of 30-byte frames, each coding 240 samples.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "tools/speechcodec/CodecFormat.h"
#include "tools/speechcodec/InputFile.h"

namespace nativeaudio::tools {

// Reads the whole frames of an encoded file in order and notes a trailing partial frame.
class EncodedFrameReader {
public:
    explicit EncodedFrameReader(InputFile file);

    // Fills frames with as many of the next whole frames as it holds (a multiple of the frame
    // size) and returns their count; fewer only at the end of the input, 0 after it.
    std::size_t next(std::span<std::uint8_t> frames);

    // Bytes after the last whole frame, known once next() has returned fewer frames than asked.
    std::size_t trailingBytes() const { return trailingBytes_; }

    // The frame count, when the input is a regular file.
    std::optional<std::uint64_t> expectedFrames() const;

    const std::string& description() const { return file_.description(); }

private:
    InputFile file_;
    std::size_t trailingBytes_ = 0;
    bool finished_ = false;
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
