/*
 * Reads two bytes per sample from the InputFile and unpacks them in host order; the expected
 * length is the file size halved. Example: 32001 bytes give 16000 samples, and the last byte is
 * dropped with a warning.
 */
#include "tools/speechcodec/RawPcmSource.h"

#include <utility>

#include "tools/speechcodec/SampleConversion.h"
#include "tools/speechcodec/ToolErrors.h"

namespace nativeaudio::tools {

RawPcmSource::RawPcmSource(InputFile file) : file_(std::move(file)) {}

std::size_t RawPcmSource::read(std::int16_t* samples, std::size_t count) {
    bytes_.resize(count * 2);
    const std::size_t got = file_.read(bytes_.data(), bytes_.size());
    if (got % 2 != 0)
        warn(file_.description() + " ends with an odd byte, ignored");
    unpackLittleEndian16(bytes_.data(), got / 2, samples);
    return got / 2;
}

std::optional<std::uint64_t> RawPcmSource::expectedSamples() const {
    // With no size known, as for a stream, no expected length is reported.
    if (const auto size = file_.size())
        return *size / 2;
    return std::nullopt;
}

}  // namespace nativeaudio::tools
