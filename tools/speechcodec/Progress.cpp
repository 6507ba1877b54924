#include "tools/speechcodec/Progress.h"

#include <unistd.h>

#include <cstdio>
#include <utility>

#include "tools/speechcodec/CodecFormat.h"

namespace nativeaudio::tools {

namespace {

constexpr std::uint64_t SamplesPerSecond = codec::SampleRateHz;

// Short inputs finish before progress would help; nothing is shown for the first
// ten seconds of audio.
constexpr std::uint64_t QuietSamples = 10 * SamplesPerSecond;

}  // namespace

Progress::Progress(std::string action, std::optional<std::uint64_t> totalSamples)
    : action_(std::move(action)), total_(totalSamples), enabled_(::isatty(STDERR_FILENO) == 1) {
    if (total_ && *total_ == 0)
        total_.reset();
}

Progress::~Progress() {
    endLine();
}

void Progress::advance(std::uint64_t count) {
    done_ += count;
    if (!enabled_ || done_ < QuietSamples)
        return;
    // Redraw once per percent, or once per second of audio when the total is unknown.
    const std::uint64_t step = total_ ? done_ * 100 / *total_ : done_ / SamplesPerSecond;
    if (shown_ && step == lastShownStep_)
        return;
    lastShownStep_ = step;
    show();
}

void Progress::finish() {
    if (!shown_)
        return;
    if (total_)
        total_ = done_;
    show();
    endLine();
}

void Progress::show() {
    const double seconds = static_cast<double>(done_) / SamplesPerSecond;
    if (total_) {
        const std::uint64_t percent = done_ >= *total_ ? 100 : done_ * 100 / *total_;
        std::fprintf(stderr, "\rspeechcodec: %s %3u%% (%.1f s)", action_.c_str(), static_cast<unsigned>(percent),
                     seconds);
    } else {
        std::fprintf(stderr, "\rspeechcodec: %s %.1f s", action_.c_str(), seconds);
    }
    std::fflush(stderr);
    shown_ = true;
}

void Progress::endLine() {
    if (shown_)
        std::fputc('\n', stderr);
    shown_ = false;
}

}  // namespace nativeaudio::tools
