/*
 * Checks the sample-format helpers: float to 16-bit conversion with rounding, clipping and NaN,
 * averaging interleaved channels down to mono, and packing and unpacking 16-bit samples as
 * little-endian bytes in both directions.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "tools/speechcodec/SampleConversion.h"

namespace nativeaudio::tools {
namespace {

// One 16-bit step in normalised units, so n * Lsb stands for n steps.
constexpr float Lsb = 1.0f / 32768.0f;

TEST(SampleConversion, ToPcm16RoundsToNearestAndClips) {
    struct Case {
        float normalised;
        std::int16_t expected;
    };
    // 32766.7 steps rounds up to 32767, 1.0 would be 32768 and clips to 32767, -1.0 maps exactly
    // to -32768, and NaN gives 0.
    const Case cases[] = {
        {0.0f, 0},           {0.5f, 16384},         {-0.5f, -16384},       {100.4f * Lsb, 100},
        {100.6f * Lsb, 101}, {-100.4f * Lsb, -100}, {-100.6f * Lsb, -101}, {32766.7f * Lsb, 32767},
        {1.0f, 32767},       {1.5f, 32767},         {-1.0f, -32768},       {-1.5f, -32768},
        {std::nanf(""), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toPcm16(c.normalised), c.expected) << "input " << c.normalised / Lsb << " LSB";
    }
}

TEST(SampleConversion, MixToMonoAveragesEachFrame) {
    struct Case {
        int channels;
        std::vector<float> interleaved;
        std::vector<float> expected;
    };
    // Three channels average to (0.3 + 0.6 + 0) / 3 = 0.3 and (-0.9 + 0 + 0) / 3 = -0.3.
    const Case cases[] = {
        {1, {0.25f, -0.5f}, {0.25f, -0.5f}},
        {2, {0.25f, 0.75f, -1.0f, 1.0f}, {0.5f, 0.0f}},
        {3, {0.3f, 0.6f, 0.0f, -0.9f, 0.0f, 0.0f}, {0.3f, -0.3f}},
    };
    for (const Case& c : cases) {
        std::vector<float> mono(c.expected.size());
        mixToMono(c.interleaved.data(), mono.size(), c.channels, mono.data());
        for (std::size_t i = 0; i < mono.size(); ++i) {
            EXPECT_FLOAT_EQ(mono[i], c.expected[i]) << c.channels << " channels, frame " << i;
        }
    }
}

TEST(SampleConversion, LittleEndianBytesPutLowByteFirst) {
    const std::array<std::int16_t, 4> samples{0x1234, -2, -32768, 32767};
    // -2 is 0xFFFE, so its low byte 0xFE comes first; -32768 is 0x8000 and 32767 is 0x7FFF.
    const std::array<std::uint8_t, 8> bytes{0x34, 0x12, 0xFE, 0xFF, 0x00, 0x80, 0xFF, 0x7F};

    std::array<std::uint8_t, 8> packed{};
    packLittleEndian16(samples.data(), samples.size(), packed.data());
    EXPECT_EQ(packed, bytes);

    std::array<std::int16_t, 4> unpacked{};
    unpackLittleEndian16(bytes.data(), unpacked.size(), unpacked.data());
    EXPECT_EQ(unpacked, samples);
}

}  // namespace
}  // namespace nativeaudio::tools
