// Speed of encodeFrame, encodeFrames, decodeFrame and decodeFrames on recorded speech, as a multiple of real time.
// The speech comes from the test fixture (ctest -R make_speech_samples) or from the folder
// named by NATIVEAUDIO_SPEECH_DIR.

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "CodecDigest.h"
#include "SpeechSamples.h"
#include "codec/SpeechCodec.h"

namespace {

using namespace nativeaudio::codec;

// Sets the default speech folder only when NATIVEAUDIO_SPEECH_DIR is unset, so a folder the user
// names wins. It then joins every recording from speechNames() in order and drops the trailing
// part frame. For example, three frames plus 5 samples keep just the three frames, because each
// benchmark indexes whole frames.
std::vector<std::int16_t> benchmarkSpeech() {
    if (std::getenv("NATIVEAUDIO_SPEECH_DIR") == nullptr) {
        setenv("NATIVEAUDIO_SPEECH_DIR", NATIVEAUDIO_DEFAULT_SPEECH_DIR, 0);
    }
    std::vector<std::int16_t> all;
    for (const std::string& name : nativeaudio::testing::speechNames()) {
        const auto speech = nativeaudio::testing::loadSpeech(name);
        all.insert(all.end(), speech.begin(), speech.end());
    }
    all.resize(all.size() / FrameSamples * FrameSamples);
    return all;
}

// The recording loads once, on the first call, and all four benchmarks share it. Each benchmark
// calls this before its timed loop, so loading is never timed.
const std::vector<std::int16_t>& speech() {
    static const std::vector<std::int16_t> pcm = benchmarkSpeech();
    return pcm;
}

// Seconds of audio handled is frames × FrameSamples / SampleRateHz. With kIsRate the counter is
// divided by the elapsed time, so 100 s of audio handled in 2 s reads 50, a multiple of real time.
void reportRealTime(benchmark::State& state, std::size_t frames) {
    const double seconds = static_cast<double>(frames) * FrameSamples / SampleRateHz;
    state.counters["x_realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
    state.SetItemsProcessed(static_cast<std::int64_t>(frames));
}

// Encodes one frame per iteration, stepping through the recording and wrapping to frame 0 after
// the last one. The same codec carries its state across the wrap without a reset.
void BM_EncodeFrame(benchmark::State& state) {
    const auto& pcm = speech();
    const std::size_t frameCount = pcm.size() / FrameSamples;
    std::vector<std::uint8_t> out(FrameBytes);
    SpeechCodec codec;
    std::size_t i = 0;
    std::size_t frames = 0;
    for (auto _ : state) {
        codec.encodeFrame(&pcm[i * FrameSamples], out.data());
        // Keeps the encoded bytes observable so the encode call is not optimised away.
        benchmark::DoNotOptimize(out.data());
        i = (i + 1) % frameCount;
        ++frames;
    }
    reportRealTime(state, frames);
}
BENCHMARK(BM_EncodeFrame);

// The whole recording per iteration through encodeFrames, as the tool encodes a file.
void BM_EncodeFrames(benchmark::State& state) {
    const auto& pcm = speech();
    const std::size_t frameCount = pcm.size() / FrameSamples;
    std::vector<std::uint8_t> out(frameCount * FrameBytes);
    SpeechCodec codec;
    std::size_t frames = 0;
    for (auto _ : state) {
        codec.encodeFrames(pcm.data(), out.data(), frameCount);
        benchmark::DoNotOptimize(out.data());
        frames += frameCount;
    }
    reportRealTime(state, frames);
}
BENCHMARK(BM_EncodeFrames);

void BM_DecodeFrame(benchmark::State& state) {
    // Encodes the recording before the timed loop. Decoding then reads real frames, and encoding
    // time stays out of the measurement.
    const auto run = nativeaudio::testing::runCodec(speech());
    const std::size_t frameCount = run.frames.size() / FrameBytes;
    std::vector<std::int16_t> out(FrameSamples);
    SpeechCodec codec;
    std::size_t i = 0;
    std::size_t frames = 0;
    for (auto _ : state) {
        codec.decodeFrame(&run.frames[i * FrameBytes], out.data());
        benchmark::DoNotOptimize(out.data());
        i = (i + 1) % frameCount;
        ++frames;
    }
    reportRealTime(state, frames);
}
BENCHMARK(BM_DecodeFrame);

// The whole recording per iteration through decodeFrames, as the tool decodes a file.
void BM_DecodeFrames(benchmark::State& state) {
    // Frames are encoded once, untimed. Each iteration then decodes all of them into out, which
    // holds FrameSamples per frame.
    const auto run = nativeaudio::testing::runCodec(speech());
    const std::size_t frameCount = run.frames.size() / FrameBytes;
    std::vector<std::int16_t> out(frameCount * FrameSamples);
    SpeechCodec codec;
    std::size_t frames = 0;
    for (auto _ : state) {
        codec.decodeFrames(run.frames.data(), out.data(), frameCount);
        benchmark::DoNotOptimize(out.data());
        frames += frameCount;
    }
    reportRealTime(state, frames);
}
BENCHMARK(BM_DecodeFrames);

}  // namespace

BENCHMARK_MAIN();
