#pragma once
// Runs a jitter buffer through an arrival schedule in simulated time: before each pull every
// frame that has arrived by then is put, and the playback pulls a block every pullMs. The
// frames are the test speech encoded with the codec, one after another, again and again;
// sequence numbers and timestamps start just before they wrap.

#include <cstdint>
#include <vector>

#include "ArrivalSchedule.h"
#include "SpeechSamples.h"
#include "codec/SpeechCodec.h"
#include "jitter/JitterBuffer.h"

namespace nativeaudio::testing {

inline constexpr std::uint16_t FirstSequence = 65000;
inline constexpr std::uint32_t FirstTimestamp = 0xffff0000u;
inline constexpr int SimFrameSamples = codec::FrameSamples;
inline constexpr int SpeechGapSamples = 4800;  // 300 ms of silence after each recording

// The test speech, each recording followed by a pause, encoded as one stream.
inline const std::vector<std::uint8_t>& speechFrames() {
    static const std::vector<std::uint8_t> frames = [] {
        std::vector<std::int16_t> pcm;
        for (const std::string& name : speechNames()) {
            const std::vector<std::int16_t> speech = loadSpeech(name);
            pcm.insert(pcm.end(), speech.begin(), speech.end());
            pcm.insert(pcm.end(), SpeechGapSamples, 0);
        }
        pcm.resize((pcm.size() / SimFrameSamples + 1) * SimFrameSamples, 0);
        const std::size_t count = pcm.size() / SimFrameSamples;
        std::vector<std::uint8_t> bytes(count * codec::FrameBytes);
        codec::SpeechCodec codec;
        codec.encodeFrames(pcm.data(), bytes.data(), count);
        return bytes;
    }();
    return frames;
}

inline int speechFrameCount() {
    return static_cast<int>(speechFrames().size() / codec::FrameBytes);
}

inline const std::uint8_t* speechFrame(int frame) {
    return speechFrames().data() + static_cast<std::size_t>(frame % speechFrameCount()) * codec::FrameBytes;
}

// The first `count` frames of the looped stream decoded without loss.
inline std::vector<std::int16_t> decodedSpeech(int count) {
    std::vector<std::int16_t> pcm(static_cast<std::size_t>(count) * SimFrameSamples);
    codec::SpeechCodec codec;
    for (int frame = 0; frame < count; ++frame) {
        codec.decodeFrame(speechFrame(frame), pcm.data() + static_cast<std::size_t>(frame) * SimFrameSamples);
    }
    return pcm;
}

struct PullRecord {
    std::int64_t timeMs = 0;
    int currentDelayMs = 0;
    int targetDelayMs = 0;
};

struct SimulationResult {
    std::vector<std::int16_t> output;  // kept when asked for
    std::vector<PullRecord> trace;     // one per pull
    jitter::JitterStatistics statistics;
};

inline void putArrival(jitter::JitterBuffer& buffer, const Arrival& arrival) {
    buffer.put(speechFrame(arrival.frame), static_cast<std::uint16_t>(FirstSequence + arrival.frame),
               static_cast<std::uint32_t>(FirstTimestamp + static_cast<std::uint32_t>(arrival.frame) * SimFrameSamples),
               arrival.timeMs);
}

inline SimulationResult simulate(const NetworkModel& model, const Schedule& schedule, bool keepOutput,
                                 int pullMs = 10) {
    jitter::JitterBuffer buffer;
    SimulationResult result;
    const auto endMs = static_cast<std::int64_t>(sendTimeMs(model, model.frames) + 1000);
    std::vector<std::int16_t> block(static_cast<std::size_t>(pullMs) * 16);
    std::size_t next = 0;
    for (std::int64_t t = 0; t < endMs; t += pullMs) {
        while (next < schedule.arrivals.size() && schedule.arrivals[next].timeMs <= t) {
            putArrival(buffer, schedule.arrivals[next++]);
        }
        buffer.pull(block.data(), block.size(), t);
        if (keepOutput) {
            result.output.insert(result.output.end(), block.begin(), block.end());
        }
        const jitter::JitterStatistics s = buffer.statistics();
        result.trace.push_back({t, s.currentDelayMs, s.targetDelayMs});
    }
    result.statistics = buffer.statistics();
    return result;
}

}  // namespace nativeaudio::testing

namespace nativeaudio::testing {

inline constexpr int RegainSlackMs = 20;  // the delay counts as regained this close to the target

// For each stall: ms from its end until the delay it added is regained (0 when it added none).
inline std::vector<std::int64_t> regainTimesMs(const SimulationResult& run, const Schedule& schedule) {
    std::vector<std::int64_t> times;
    for (const std::int64_t end : schedule.stallEndsMs) {
        std::int64_t rose = -1;
        std::int64_t regained = -1;
        for (const PullRecord& record : run.trace) {
            if (record.timeMs < end) {
                continue;
            }
            const bool over = record.currentDelayMs > record.targetDelayMs + RegainSlackMs;
            if (rose < 0 && over) {
                rose = record.timeMs;
            } else if (rose >= 0 && !over) {
                regained = record.timeMs;
                break;
            }
            if (rose < 0 && record.timeMs > end + 500) {
                break;
            }
        }
        times.push_back(rose < 0 ? 0 : (regained < 0 ? INT64_MAX : regained - end));
    }
    return times;
}

}  // namespace nativeaudio::testing
