/*
 * Prints a summary of an encoded file: frame count, playing time, the fixed bit rate, and any
 * trailing partial frame.
 */
#include <cstdio>

#include "tools/speechcodec/Commands.h"
#include "tools/speechcodec/EncodedFile.h"

namespace nativeaudio::tools {

int runInfo(const Options& options) {
    InputFile file = InputFile::open(options.input);
    const EncodedFileSummary summary = summarizeEncodedFile(file);
    // The cast matches %llu on every platform, since uint64_t may be unsigned long.
    std::printf("frames:    %llu\n", static_cast<unsigned long long>(summary.frames));
    std::printf("duration:  %.3f s\n", durationSeconds(summary.frames));
    std::printf("bit rate:  %.0f bit/s\n", bitRate());
    if (summary.trailingBytes > 0) {
        std::printf("trailing:  partial frame of %zu bytes (ignored by decode)\n", summary.trailingBytes);
    }
    return 0;
}

}  // namespace nativeaudio::tools
