/*
 * Checks the volume step on 16-bit samples. volumeGain turns a linear level into a gain, and
 * applyVolumeGain scales a buffer in place by that gain. Each table row runs both over four
 * samples and compares the result.
 */
#include "devices/PlaybackVolume.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

// The playback volume on the samples: full volume leaves them bit for bit, other levels
// scale them to the nearest sample, and levels outside 0..1 are held to it.

namespace nativeaudio {
namespace {

struct VolumeCase {
    std::string name;
    float linear;
    std::array<std::int16_t, 4> in;
    std::array<std::int16_t, 4> out;
};

class PlaybackVolumeTest : public ::testing::TestWithParam<VolumeCase> {};

TEST_P(PlaybackVolumeTest, ScalesEverySampleToTheNearest) {
    const VolumeCase& c = GetParam();
    auto samples = c.in;
    applyVolumeGain(samples.data(), samples.size(), volumeGain(c.linear));
    EXPECT_EQ(samples, c.out);
}

constexpr std::int16_t Max = std::numeric_limits<std::int16_t>::max();
constexpr std::int16_t Min = std::numeric_limits<std::int16_t>::min();

// The rows expect halves to round upward: at 0.5, 32767 becomes 16384, and 1001 and -1001 become
// 501 and -500. NaN and 2.0 behave as full volume, and -1.0 behaves as silence.
INSTANTIATE_TEST_SUITE_P(
    Levels, PlaybackVolumeTest,
    ::testing::Values(VolumeCase{"full", 1.0f, {Max, Min, 12345, -1}, {Max, Min, 12345, -1}},
                      VolumeCase{"none_set", std::nanf(""), {Max, Min, 12345, -1}, {Max, Min, 12345, -1}},
                      VolumeCase{"above_full", 2.0f, {Max, Min, 7, -7}, {Max, Min, 7, -7}},
                      VolumeCase{"half", 0.5f, {Max, Min, 1001, -1001}, {16384, -16384, 501, -500}},
                      VolumeCase{"quarter", 0.25f, {Max, Min, 3, -3}, {8192, -8192, 1, -1}},
                      VolumeCase{"silent", 0.0f, {Max, Min, 1, -1}, {0, 0, 0, 0}},
                      VolumeCase{"below_silent", -1.0f, {Max, Min, 1, -1}, {0, 0, 0, 0}}),
    [](const ::testing::TestParamInfo<VolumeCase>& row) { return row.param.name; });

TEST(PlaybackVolumeGainTest, FullVolumeIsTheGainThatChangesNothing) {
    EXPECT_EQ(volumeGain(1.0f), FullVolumeGain);
    // The gain scales linearly with the level, so half volume gives exactly half of the full gain.
    EXPECT_EQ(volumeGain(0.5f), FullVolumeGain / 2);
}

}  // namespace
}  // namespace nativeaudio
