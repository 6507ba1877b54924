/*
 * Opens the input with libsndfile, through its descriptor or, for a pipe, through an in-memory
 * copy, and serves 16 kHz mono samples. Pass-through files are read directly as shorts. For any
 * other file, each refill reads 4096 frames as float, averages the channels, resamples if the rate
 * differs, and rounds into pending_, which later read calls drain. The first short block sets
 * inputFinished_ and is passed to the resampler as end of input, draining its filter.
 */
#include "tools/speechcodec/SndfileSource.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "tools/speechcodec/CodecFormat.h"
#include "tools/speechcodec/SampleConversion.h"
#include "tools/speechcodec/ToolErrors.h"

namespace nativeaudio::tools {

namespace {

constexpr int TargetRate = codec::SampleRateHz;
constexpr std::size_t BlockFrames = 4096;

bool isPcm16Mono16k(const SF_INFO& info) {
    return info.channels == 1 && info.samplerate == TargetRate && (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16;
}

std::string withoutFinalPeriod(std::string text) {
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    return text;
}

ToolError unsupportedFormat(const std::string& description) {
    // With a null handle, sf_error and sf_strerror report the failure of the last open.
    const int code = sf_error(nullptr);
    std::string reason = withoutFinalPeriod(sf_strerror(nullptr));
    // The library's own message is replaced with a hint toward raw input.
    if (code == SF_ERR_UNRECOGNISED_FORMAT) {
        reason = "unrecognised audio format (for headerless PCM use --raw)";
    }
    return ToolError("cannot read " + description + ": " + reason);
}

}  // namespace

SndfileSource::SndfileSource(InputFile file) : file_(std::move(file)) {
    sndfile_.reset(openSndfile());
    if (!sndfile_)
        throw unsupportedFormat(file_.description());
    // Zero channels or rate would divide by zero in mixToMono and expectedSamples.
    if (info_.channels < 1 || info_.samplerate < 1) {
        throw ToolError("cannot read " + file_.description() + ": invalid channel count or rate");
    }
    passThrough_ = isPcm16Mono16k(info_);
    // A 16 kHz file that is stereo or not 16-bit still goes through conversion, but without a
    // resampler.
    if (!passThrough_ && info_.samplerate != TargetRate) {
        resampler_ = std::make_unique<Resampler>(info_.samplerate, TargetRate);
    }
}

// A regular file is read through its descriptor; anything else (a pipe) is first read
// into memory, since libsndfile needs to seek.
SNDFILE* SndfileSource::openSndfile() {
    if (file_.isRegularFile()) {
        // An empty file is rejected here, so the error says it has no samples rather than an
        // unrecognised format.
        if (file_.size() == 0)
            throw noSamplesError(file_.description());
        // SF_FALSE makes sf_close leave the descriptor open.
        return sf_open_fd(file_.descriptor(), SFM_READ, &info_, SF_FALSE);
    }
    memory_.bytes = file_.readAll();
    if (memory_.bytes.empty())
        throw noSamplesError(file_.description());
    // memory_ is declared before sndfile_, so it is destroyed after sndfile_ is closed and
    // outlives every callback.
    return sf_open_virtual(memoryFileIo(), SFM_READ, &info_, &memory_);
}

std::size_t SndfileSource::read(std::int16_t* samples, std::size_t count) {
    return passThrough_ ? readShorts(samples, count) : readConverted(samples, count);
}

std::optional<std::uint64_t> SndfileSource::expectedSamples() const {
    // A non-positive count or the largest sf_count_t is treated as unknown.
    if (info_.frames <= 0 || info_.frames == std::numeric_limits<sf_count_t>::max())
        return std::nullopt;
    const auto frames = static_cast<std::uint64_t>(info_.frames);
    // Frames are scaled to the 16 kHz rate: 441000 frames at 44100 Hz give 160000 samples.
    return frames * static_cast<std::uint64_t>(TargetRate) / static_cast<std::uint64_t>(info_.samplerate);
}

std::size_t SndfileSource::readShorts(std::int16_t* samples, std::size_t count) {
    const sf_count_t got = sf_readf_short(sndfile_.get(), samples, static_cast<sf_count_t>(count));
    // A short read means either the end or an error; checkReadError throws only on an error.
    if (static_cast<std::size_t>(got) < count)
        checkReadError();
    return static_cast<std::size_t>(got);
}

std::size_t SndfileSource::readConverted(std::int16_t* samples, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        if (pendingPosition_ == pending_.size()) {
            if (inputFinished_)
                break;
            // A refill can yield no samples, for example while the resampler is still filling its
            // filter, so the loop checks again instead of copying.
            convertNextBlock();
            continue;
        }
        const std::size_t n = std::min(count - done, pending_.size() - pendingPosition_);
        std::copy_n(pending_.begin() + static_cast<std::ptrdiff_t>(pendingPosition_), n, samples + done);
        pendingPosition_ += n;
        done += n;
    }
    return done;
}

// Reads one block of frames and turns it into pending 16 kHz mono samples.
void SndfileSource::convertNextBlock() {
    const auto channels = static_cast<std::size_t>(info_.channels);
    interleaved_.resize(BlockFrames * channels);
    const sf_count_t got = sf_readf_float(sndfile_.get(), interleaved_.data(), static_cast<sf_count_t>(BlockFrames));
    const auto frames = static_cast<std::size_t>(got);
    // The first short block ends the input, after a read error has been ruled out.
    if (frames < BlockFrames) {
        checkReadError();
        inputFinished_ = true;
    }
    mono_.resize(frames);
    mixToMono(interleaved_.data(), frames, info_.channels, mono_.data());

    const std::vector<float>* block = &mono_;
    if (resampler_) {
        resampled_.clear();
        // inputFinished_ tells the resampler this is the last block, so the filter's remaining
        // output comes out with it.
        resampler_->process(mono_, inputFinished_, resampled_);
        block = &resampled_;
    }
    pending_.resize(block->size());
    // toPcm16 clips out-of-range values, and it turns NaN into 0.
    std::transform(block->begin(), block->end(), pending_.begin(), toPcm16);
    pendingPosition_ = 0;
}

void SndfileSource::checkReadError() const {
    if (sf_error(sndfile_.get()) != SF_ERR_NO_ERROR) {
        throw ToolError("cannot read " + file_.description() + ": " + withoutFinalPeriod(sf_strerror(sndfile_.get())));
    }
}

}  // namespace nativeaudio::tools
