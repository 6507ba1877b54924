/*
 * Each block is packed into little-endian bytes in a reused buffer and written through the
 * OutputFile; without commit, the OutputFile's destructor removes the temporary file.
 */
#include "tools/speechcodec/RawPcmOutput.h"

#include <utility>

#include "tools/speechcodec/SampleConversion.h"

namespace nativeaudio::tools {

RawPcmOutput::RawPcmOutput(OutputFile file) : file_(std::move(file)) {}

void RawPcmOutput::write(const std::int16_t* samples, std::size_t count) {
    bytes_.resize(count * 2);
    packLittleEndian16(samples, count, bytes_.data());
    file_.write(bytes_.data(), bytes_.size());
}

void RawPcmOutput::commit() {
    file_.commit();
}

}  // namespace nativeaudio::tools
