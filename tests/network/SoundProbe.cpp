// Plays a sound into one sink of a sound server and records a source of the same or another
// server at the same time, and tells when the first played and the first recorded sample
// were heard, on the monotonic clock (the clock of Java's System.nanoTime on Linux). With
// both times, a sound found in the recording tells how long it took to get there: through
// a recorder, a network and a player, or the whole loop.
//
//   sound_probe --play FILE --play-server S --play-device mic [--loop]
//               --record FILE --record-server S --record-device spk.monitor --seconds N
//
// FILE is 16 kHz mono s16le. Prints "play_start_ns T" and "record_start_ns T" when done.
// Each start is the median over all writes or reads of (now +- the stream's latency -
// the samples so far), so one late wake-up does not move it. On a loaded machine a stream
// may run dry (the server plays silence) or lose what was not read in time, and the start
// moves for every sample after: then the timeline (--timeline FILE) holds, for every write
// and read, "play SAMPLES_SO_FAR START_NS" or "record SAMPLES_SO_FAR START_NS".

#include <pulse/error.h>
#include <pulse/simple.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int SampleRate = 16000;
constexpr std::size_t BlockSamples = 160;  // 10 ms

std::int64_t monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

std::int64_t samplesNs(std::uint64_t samples) {
    return static_cast<std::int64_t>(samples * 1000000000ULL / SampleRate);
}

std::int64_t median(std::vector<std::int64_t> values) {
    if (values.empty()) {
        return 0;
    }
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

struct Options {
    std::string play;
    std::string playServer;
    std::string playDevice = "mic";
    bool loop = false;
    std::string record;
    std::string recordServer;
    std::string recordDevice = "spk.monitor";
    std::string timeline;
    double seconds = 0.0;
};

[[noreturn]] void usage(const char* why) {
    std::fprintf(stderr,
                 "sound_probe: %s\nusage: sound_probe --play FILE --play-server S [--play-device D] [--loop] "
                 "--record FILE --record-server S [--record-device D] --seconds N [--timeline FILE]\n",
                 why);
    std::exit(2);
}

Options parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; i++) {
        const std::string name = argv[i];
        if (name == "--loop") {
            options.loop = true;
            continue;
        }
        if (i + 1 >= argc) {
            usage("an option lacks its value");
        }
        const std::string value = argv[++i];
        if (name == "--play") {
            options.play = value;
        } else if (name == "--play-server") {
            options.playServer = value;
        } else if (name == "--play-device") {
            options.playDevice = value;
        } else if (name == "--record") {
            options.record = value;
        } else if (name == "--record-server") {
            options.recordServer = value;
        } else if (name == "--record-device") {
            options.recordDevice = value;
        } else if (name == "--timeline") {
            options.timeline = value;
        } else if (name == "--seconds") {
            options.seconds = std::atof(value.c_str());
        } else {
            usage(("unknown option " + name).c_str());
        }
    }
    if (options.play.empty() || options.record.empty() || options.playServer.empty() || options.recordServer.empty() ||
        options.seconds <= 0.0) {
        usage("--play, --play-server, --record, --record-server and --seconds are needed");
    }
    return options;
}

pa_simple* connect(const std::string& server, const std::string& device, pa_stream_direction_t direction,
                   const char* name) {
    const pa_sample_spec format{PA_SAMPLE_S16LE, SampleRate, 1};
    // A playback buffer of 200 ms: on a loaded machine a shorter one runs dry, the server
    // plays silence, and the sound after it comes later than the stream's start says. The
    // latency the server reports covers the buffer, so the times stay exact. Recording
    // hands over 10-ms fragments.
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = direction == PA_STREAM_PLAYBACK ? SampleRate / 5 * 2 : static_cast<std::uint32_t>(-1);
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    attributes.minreq = static_cast<std::uint32_t>(-1);
    attributes.fragsize = direction == PA_STREAM_RECORD ? BlockSamples * 2 : static_cast<std::uint32_t>(-1);
    int error = 0;
    pa_simple* stream = pa_simple_new(server.c_str(), "sound_probe", direction, device.c_str(), name, &format, nullptr,
                                      &attributes, &error);
    if (stream == nullptr) {
        std::fprintf(stderr, "sound_probe: %s on %s: %s\n", device.c_str(), server.c_str(), pa_strerror(error));
        std::exit(1);
    }
    return stream;
}

std::atomic<bool> streamBroken{false};

}  // namespace

int main(int argc, char** argv) {
    const Options options = parseOptions(argc, argv);
    std::ifstream input(options.play, std::ios::binary);
    if (!input) {
        usage("cannot read the sound to play");
    }
    const std::vector<char> sound{std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
    std::FILE* output = std::fopen(options.record.c_str(), "wb");
    if (output == nullptr) {
        usage("cannot write the recording");
    }
    pa_simple* player = connect(options.playServer, options.playDevice, PA_STREAM_PLAYBACK, "probe playback");
    pa_simple* recorder = connect(options.recordServer, options.recordDevice, PA_STREAM_RECORD, "probe recording");
    const std::uint64_t totalSamples = static_cast<std::uint64_t>(options.seconds * SampleRate);
    std::vector<std::int64_t> playStarts;
    std::vector<std::int64_t> recordStarts;
    std::vector<std::uint64_t> playCounts;
    std::vector<std::uint64_t> recordCounts;

    std::thread recording([&] {
        std::vector<char> block(BlockSamples * 2);
        std::uint64_t read = 0;
        int error = 0;
        while (read < totalSamples + SampleRate / 2 && !streamBroken.load()) {
            if (pa_simple_read(recorder, block.data(), block.size(), &error) < 0) {
                std::fprintf(stderr, "sound_probe: recording: %s\n", pa_strerror(error));
                streamBroken.store(true);
                return;
            }
            const std::int64_t now = monotonicNs();
            read += BlockSamples;
            const pa_usec_t latency = pa_simple_get_latency(recorder, &error);
            recordStarts.push_back(now - static_cast<std::int64_t>(latency) * 1000 - samplesNs(read));
            recordCounts.push_back(read);
            std::fwrite(block.data(), 1, block.size(), output);
        }
    });

    std::uint64_t written = 0;
    std::size_t at = 0;
    std::vector<char> silence(BlockSamples * 2, 0);
    int error = 0;
    while (written < totalSamples && !streamBroken.load()) {
        const char* block = silence.data();
        if (at + BlockSamples * 2 <= sound.size()) {
            block = sound.data() + at;
            at += BlockSamples * 2;
        } else if (options.loop && !sound.empty()) {
            at = 0;
            continue;
        }
        if (pa_simple_write(player, block, BlockSamples * 2, &error) < 0) {
            std::fprintf(stderr, "sound_probe: playback: %s\n", pa_strerror(error));
            streamBroken.store(true);
            break;
        }
        const std::int64_t now = monotonicNs();
        written += BlockSamples;
        const pa_usec_t latency = pa_simple_get_latency(player, &error);
        playStarts.push_back(now + static_cast<std::int64_t>(latency) * 1000 - samplesNs(written));
        playCounts.push_back(written);
    }
    recording.join();
    pa_simple_free(player);
    pa_simple_free(recorder);
    std::fclose(output);
    if (streamBroken.load()) {
        return 1;
    }
    if (!options.timeline.empty()) {
        std::FILE* timeline = std::fopen(options.timeline.c_str(), "w");
        if (timeline == nullptr) {
            usage("cannot write the timeline");
        }
        for (std::size_t i = 0; i < playStarts.size(); i++) {
            std::fprintf(timeline, "play %llu %lld\n", static_cast<unsigned long long>(playCounts[i]),
                         static_cast<long long>(playStarts[i]));
        }
        for (std::size_t i = 0; i < recordStarts.size(); i++) {
            std::fprintf(timeline, "record %llu %lld\n", static_cast<unsigned long long>(recordCounts[i]),
                         static_cast<long long>(recordStarts[i]));
        }
        std::fclose(timeline);
    }
    // The first writes fill the buffer before anything plays: their times say nothing.
    if (playStarts.size() > 20) {
        playStarts.erase(playStarts.begin(), playStarts.begin() + 10);
    }
    // A stream that ran dry or lost data moves its start: first and last show it.
    std::printf("play_start_ns %lld\nrecord_start_ns %lld\n", static_cast<long long>(median(playStarts)),
                static_cast<long long>(median(recordStarts)));
    if (!playStarts.empty() && !recordStarts.empty()) {
        std::printf("play_start_drift_ms %.1f\nrecord_start_drift_ms %.1f\n",
                    static_cast<double>(playStarts.back() - playStarts.front()) / 1e6,
                    static_cast<double>(recordStarts.back() - recordStarts.front()) / 1e6);
    }
    return 0;
}
