#include "jitter/SpeechBuffer.h"

#include <algorithm>
#include <cstring>

namespace nativeaudio::jitter {

void SpeechBuffer::clear() noexcept {
    data_.fill(0);
    pending_ = 0;
}

int SpeechBuffer::play(std::int16_t* out, int count) noexcept {
    const int played = std::min(count, pending_);
    std::memcpy(out, pending(), static_cast<std::size_t>(played) * sizeof(std::int16_t));
    // The newest HistorySamples played move to the front, the rest still waiting after them.
    std::memmove(data_.data(), data_.data() + played,
                 static_cast<std::size_t>(HistorySamples + pending_ - played) * sizeof(std::int16_t));
    pending_ -= played;
    return played;
}

}  // namespace nativeaudio::jitter
