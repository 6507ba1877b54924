// The jitter buffer's C API: refused calls return their code and change nothing; accepted
// calls give what the C++ buffer gives.

#include "speechcodec/speechcodec_jitter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "JitterSimulation.h"
#include "NetworkModels.h"

namespace {

// The deleter destroys each test's buffer on every exit, including an ASSERT that returns early.
struct JitterDeleter {
    void operator()(speechcodec_jitter* j) const { speechcodec_jitter_destroy(j); }
};
using Jitter = std::unique_ptr<speechcodec_jitter, JitterDeleter>;

Jitter newJitter() {
    // EXPECT is used rather than ASSERT, because a fatal gtest assertion only works in a function
    // returning void. The caller checks for null itself.
    int error = 1;
    Jitter jitter(speechcodec_jitter_create(&error));
    EXPECT_EQ(error, SPEECHCODEC_OK);
    return jitter;
}

TEST(JitterApi, RefusesBadArgumentsAndChangesNothing) {
    const Jitter jitter = newJitter();
    ASSERT_NE(jitter, nullptr);
    const std::uint8_t frame[SPEECHCODEC_FRAME_BYTES] = {};
    std::int16_t pcm[4] = {7, 7, 7, 7};
    speechcodec_jitter_statistics stats{};
    // Memory that never held a buffer.
    alignas(64) unsigned char junk[64] = {};
    // The zeroed block is a handle the API never made, and each call given it must answer with the
    // state error.
    auto* notJitter = reinterpret_cast<speechcodec_jitter*>(junk);

    struct Case {
        const char* name;
        int result;
        int expected;
    };
    // Every call runs while the array is built, in order, before any check. The checks after the
    // loop therefore see the effect of all of them.
    const Case cases[] = {
        {"put: null buffer", speechcodec_jitter_put(nullptr, frame, sizeof frame, 1, 240, 0), SPEECHCODEC_ERROR_NULL},
        {"put: null frame", speechcodec_jitter_put(jitter.get(), nullptr, sizeof frame, 1, 240, 0),
         SPEECHCODEC_ERROR_NULL},
        {"put: short frame", speechcodec_jitter_put(jitter.get(), frame, sizeof frame - 1, 1, 240, 0),
         SPEECHCODEC_ERROR_SIZE},
        {"put: two frames", speechcodec_jitter_put(jitter.get(), frame, 2 * sizeof frame, 1, 240, 0),
         SPEECHCODEC_ERROR_SIZE},
        {"put: not a buffer", speechcodec_jitter_put(notJitter, frame, sizeof frame, 1, 240, 0),
         SPEECHCODEC_ERROR_STATE},
        {"pull: null buffer", speechcodec_jitter_pull(nullptr, pcm, 4, 0), SPEECHCODEC_ERROR_NULL},
        {"pull: null pcm", speechcodec_jitter_pull(jitter.get(), nullptr, 4, 0), SPEECHCODEC_ERROR_NULL},
        {"pull: nothing", speechcodec_jitter_pull(jitter.get(), pcm, 0, 0), SPEECHCODEC_ERROR_SIZE},
        {"pull: too many", speechcodec_jitter_pull(jitter.get(), pcm, std::size_t{1} << 31, 0), SPEECHCODEC_ERROR_SIZE},
        {"pull: not a buffer", speechcodec_jitter_pull(notJitter, pcm, 4, 0), SPEECHCODEC_ERROR_STATE},
        {"stats: null buffer", speechcodec_jitter_stats(nullptr, &stats), SPEECHCODEC_ERROR_NULL},
        {"stats: null stats", speechcodec_jitter_stats(jitter.get(), nullptr), SPEECHCODEC_ERROR_NULL},
        {"stats: not a buffer", speechcodec_jitter_stats(notJitter, &stats), SPEECHCODEC_ERROR_STATE},
        {"reset: null buffer", speechcodec_jitter_reset(nullptr), SPEECHCODEC_ERROR_NULL},
        {"reset: not a buffer", speechcodec_jitter_reset(notJitter), SPEECHCODEC_ERROR_STATE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, c.expected) << c.name;
    }
    // No refused pull wrote to pcm, and no refused put was counted.
    EXPECT_EQ(pcm[0], 7);
    ASSERT_EQ(speechcodec_jitter_stats(jitter.get(), &stats), SPEECHCODEC_OK);
    EXPECT_EQ(stats.frames_received, 0u);
    EXPECT_EQ(stats.frames_duplicate + stats.frames_late + stats.frames_overflow, 0u);
    // Destroying null is accepted.
    speechcodec_jitter_destroy(nullptr);
}

TEST(JitterApi, TellsWhatBecameOfEachFrame) {
    const Jitter jitter = newJitter();
    const std::uint8_t frame[SPEECHCODEC_FRAME_BYTES] = {};
    std::int16_t pcm[SPEECHCODEC_FRAME_SAMPLES];
    // Timestamps step by 240 samples per frame. Frame 102 at 30 ms leaves a gap where 101 should
    // be, and 100 put again is a duplicate.
    EXPECT_EQ(speechcodec_jitter_put(jitter.get(), frame, sizeof frame, 100, 24000, 0), SPEECHCODEC_JITTER_STORED);
    EXPECT_EQ(speechcodec_jitter_put(jitter.get(), frame, sizeof frame, 102, 24480, 30), SPEECHCODEC_JITTER_STORED);
    EXPECT_EQ(speechcodec_jitter_put(jitter.get(), frame, sizeof frame, 100, 24000, 31), SPEECHCODEC_JITTER_DUPLICATE);
    // 256 frames ahead of 100 lies beyond the store's room, so the put is refused as overflow.
    EXPECT_EQ(speechcodec_jitter_put(jitter.get(), frame, sizeof frame, 100 + 256, 24000 + 256 * 240, 32),
              SPEECHCODEC_JITTER_OVERFLOW);
    // Play until frame 101's turn has passed.
    for (int t = 0; t < 200; t += 15) {
        // Fourteen pulls, at 0 to 195 ms, each return a full frame. The counts below show 100 and
        // 102 decoded and 101 concealed.
        ASSERT_EQ(speechcodec_jitter_pull(jitter.get(), pcm, SPEECHCODEC_FRAME_SAMPLES, t), SPEECHCODEC_FRAME_SAMPLES);
    }
    // 101 now arrives after its turn was concealed, so it is Late rather than stored.
    EXPECT_EQ(speechcodec_jitter_put(jitter.get(), frame, sizeof frame, 101, 24240, 200), SPEECHCODEC_JITTER_LATE);
    speechcodec_jitter_statistics stats{};
    ASSERT_EQ(speechcodec_jitter_stats(jitter.get(), &stats), SPEECHCODEC_OK);
    // Only the two stored frames count as received. The duplicate, the overflow and the late frame
    // each have their own counter.
    EXPECT_EQ(stats.frames_received, 2u);
    EXPECT_EQ(stats.frames_decoded, 2u);
    EXPECT_EQ(stats.frames_concealed, 1u);
    EXPECT_EQ(stats.frames_late, 1u);
    EXPECT_EQ(stats.frames_duplicate, 1u);
    EXPECT_EQ(stats.frames_overflow, 1u);
    // Reset brings the counters back to zero.
    ASSERT_EQ(speechcodec_jitter_reset(jitter.get()), SPEECHCODEC_OK);
    ASSERT_EQ(speechcodec_jitter_stats(jitter.get(), &stats), SPEECHCODEC_OK);
    EXPECT_EQ(stats.frames_received + stats.frames_late + stats.frames_decoded, 0u);
}

TEST(JitterApi, PlaysWhatTheBufferPlays) {
    using namespace nativeaudio::testing;
    // A model from the shared list is cut to 1000 frames, so the C API and the simulation replay
    // the same schedule.
    NetworkModel model = networkModels()[1];
    model.frames = 1000;
    const Schedule schedule = makeSchedule(model);
    const SimulationResult expected = simulate(model, schedule, true);
    const Jitter jitter = newJitter();
    std::vector<std::int16_t> output;
    std::vector<std::int16_t> block(160);
    std::size_t next = 0;
    // One pull of 160 samples every 10 ms, since 240 samples make 15 ms. The loop stops once as
    // much output as the simulation produced has been gathered.
    for (std::int64_t t = 0; output.size() < expected.output.size(); t += 10) {
        // Before each pull, every arrival due by t is put with its own arrival time, not with t.
        for (; next < schedule.arrivals.size() && schedule.arrivals[next].timeMs <= t; ++next) {
            const Arrival& a = schedule.arrivals[next];
            // Sequence and timestamp follow from the frame index, and the cast lets the sequence
            // wrap at 16 bits. Any non-negative result passes, so what became of a frame shows
            // only in the output.
            ASSERT_GE(speechcodec_jitter_put(jitter.get(), speechFrame(a.frame), SPEECHCODEC_FRAME_BYTES,
                                             static_cast<std::uint16_t>(FirstSequence + a.frame),
                                             FirstTimestamp + static_cast<std::uint32_t>(a.frame) * 240u, a.timeMs),
                      0);
        }
        ASSERT_EQ(speechcodec_jitter_pull(jitter.get(), block.data(), block.size(), t), 160);
        output.insert(output.end(), block.begin(), block.end());
    }
    // The two outputs must match sample for sample.
    EXPECT_EQ(output, expected.output);
}

}  // namespace
