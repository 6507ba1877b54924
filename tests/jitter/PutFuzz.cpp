// Fuzz target: any bytes are a run of calls on one jitter buffer. Each call takes 40 bytes:
// a frame of 30, a sequence number (2), a sender timestamp (4), an arrival time step (2) and
// a pull size (2); the buffer pulls after each put. Nothing may fault, hang, write past the
// pulled samples or count a frame twice.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "jitter/JitterBuffer.h"

namespace {
constexpr std::size_t CallBytes = 40;
constexpr std::size_t MaxPull = 4096;
constexpr std::int16_t Guard = 0x5a5a;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nativeaudio::jitter;
    static JitterBuffer buffer;
    buffer.reset();
    std::vector<std::int16_t> pcm(MaxPull + 1);
    std::int64_t nowMs = 0;
    std::uint64_t puts = 0;
    for (std::size_t offset = 0; offset + CallBytes <= size; offset += CallBytes) {
        const std::uint8_t* call = data + offset;
        std::uint16_t sequence;
        std::uint32_t timestamp;
        std::int16_t step;
        std::uint16_t pull;
        std::memcpy(&sequence, call + 30, 2);
        std::memcpy(&timestamp, call + 32, 4);
        std::memcpy(&step, call + 36, 2);
        std::memcpy(&pull, call + 38, 2);
        nowMs += step;  // time may even go back
        buffer.put(call, sequence, timestamp, nowMs);
        ++puts;
        const std::size_t samples = pull % MaxPull;
        pcm[samples] = Guard;
        buffer.pull(pcm.data(), samples, nowMs);
        if (pcm[samples] != Guard) {
            std::abort();
        }
    }
    const JitterStatistics s = buffer.statistics();
    if (s.framesReceived + s.framesLate + s.framesDuplicate + s.framesOverflow != puts ||
        s.framesDecoded > s.framesReceived) {
        std::abort();
    }
    return 0;
}
