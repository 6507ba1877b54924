/*
 * Tests the fixed-size frame layout. packFrame writes a FrameParams into FrameBytes bytes, and
 * unpackFrame reads it back. splitReflGroups and groupReflIndices convert between the grouped
 * reflection fields and the per-coefficient indices. encoderCouldWrite accepts only frames whose
 * fields stay within the ranges the encoder codes. The tests pin the bytes of two known frames,
 * read the widest value of every field, round-trip random frames that are in range, and probe the
 * edge of the encoder's reach one field at a time.
 */
#include "codec/FrameBitstream.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace nativeaudio::codec {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Quantiser level 21 (value 0) for every coefficient.
constexpr ReflGroups ZeroGroups = {121, 24693, 881, 23, 5, 3, 4, 92, 159};

// The buffer starts as 0xAA rather than zero, so any byte packFrame leaves unwritten shows up in
// the comparison instead of matching a zero by chance.
Bytes pack(const FrameParams& p) {
    Bytes out(FrameBytes, 0xAA);
    packFrame(p, out.data());
    return out;
}

// The expected bytes pin the bit layout: any change to field order, width or bit order changes
// them.
TEST(FrameBitstream, PacksKnownFramesToTheirBytes) {
    FrameParams zero;
    zero.reflGroups = ZeroGroups;
    EXPECT_EQ(pack(zero), (Bytes{0x57, 0xdc, 0xea, 0xc0, 0,    0,    0,    0, 0, 0, 0, 0, 0x05, 0x90, 0x07,
                                 0x00, 0x70, 0x01, 0x00, 0x00, 0xec, 0x13, 0, 0, 0, 0, 0, 0,    0x04, 0x00}));

    FrameParams coded;
    coded.reflGroups = ZeroGroups;
    // The first subframe's fixed gain has a wider field (at most 31) than the later ones (at most
    // 7), so 30 fits there and 1 to 5 fit the rest.
    const std::array<std::int32_t, 6> fixed = {30, 1, 2, 3, 4, 5};
    // Each subframe gets different values, so a frame packed with its subframes swapped would give
    // different bytes.
    for (int k = 0; k < SubframesPerFrame; ++k) {
        coded.lagCode[k] = k;
        coded.pitchGainCode[k] = k + 1;
        coded.pulseCode[k] = 8 * (k + 1);
        coded.fixedGainCode[k] = fixed[k];
    }
    EXPECT_EQ(pack(coded),
              (Bytes{0x57, 0xdc, 0xea, 0xc0, 0x19, 0x84, 0x00, 0x01, 0x32, 0x0a, 0x02, 0x02, 0x2d, 0x97, 0x07,
                     0x03, 0x70, 0xa1, 0x00, 0x04, 0xec, 0x13, 0x00, 0x06, 0x04, 0x03, 0x02, 0x01, 0xf4, 0x05}));
}

TEST(FrameBitstream, UnpacksAllOnesToTheLargestFieldValues) {
    // With every bit set, each field reads as its width's largest value. For example, 511 and
    // 32767 show group fields of 9 and 15 bits, and 2047 shows an 11-bit pulse field.
    const Bytes ones(FrameBytes, 0xff);
    FrameParams p;
    unpackFrame(ones.data(), p);
    EXPECT_EQ(p.reflGroups, (ReflGroups{511, 32767, 2047, 63, 7, 7, 7, 255, 255}));
    for (int k = 0; k < SubframesPerFrame; ++k) {
        EXPECT_EQ(p.lagCode[k], 255);
        EXPECT_EQ(p.pitchGainCode[k], 63);
        EXPECT_EQ(p.pulseCode[k], 2047);
        EXPECT_EQ(p.fixedGainCode[k], k == 0 ? 31 : 7);
    }
    // splitReflGroups also accepts a group value past the encoder's limit; here it gives 36 for
    // the first coefficient.
    EXPECT_EQ(splitReflGroups(p.reflGroups)[0], 36);

    const Bytes zeros(FrameBytes, 0);
    // p still holds the all-ones values, so this also checks that unpackFrame overwrites every
    // field rather than leaving old values.
    unpackFrame(zeros.data(), p);
    EXPECT_EQ(p, FrameParams{});
}

TEST(FrameBitstream, RoundTripsEveryFieldWithinItsWidth) {
    std::mt19937 rng(7);
    // These are exclusive bounds, one above the largest group values the encoder codes, as in the
    // last test. Groups 4 to 6 use their full 3-bit range.
    const std::array<int, ReflectionGroups> groupLimit = {504, 32340, 2028, 63, 8, 8, 8, 252, 252};
    for (int trial = 0; trial < 2000; ++trial) {
        FrameParams p;
        for (int g = 0; g < ReflectionGroups; ++g) {
            p.reflGroups[g] = static_cast<std::int32_t>(rng() % static_cast<unsigned>(groupLimit[g]));
        }
        for (int k = 0; k < SubframesPerFrame; ++k) {
            p.lagCode[k] = static_cast<std::int32_t>(rng() % 256);
            p.pitchGainCode[k] = static_cast<std::int32_t>(rng() % 64);
            // Pulse codes span the full 11 bits (up to 2047), beyond the encoder's largest of
            // 1943, because the bitstream itself must carry every value.
            p.pulseCode[k] = static_cast<std::int32_t>(rng() % 2048);
            p.fixedGainCode[k] = static_cast<std::int32_t>(rng() % (k == 0 ? 32 : 8));
        }
        FrameParams back;
        const Bytes bytes = pack(p);
        unpackFrame(bytes.data(), back);
        ASSERT_EQ(back, p) << "trial " << trial;
        // Below these bounds, splitting a group and grouping the result gives back the same group
        // values.
        ASSERT_EQ(groupReflIndices(splitReflGroups(p.reflGroups)), p.reflGroups) << "trial " << trial;
    }
}

TEST(FrameBitstream, GroupsTheZeroLevelIndices) {
    // These are the per-coefficient indices that ZeroGroups encodes, all at level 21.
    const ReflIndices zeroLevel = {8, 21, 5, 9, 5, 8, 5, 7, 3, 5, 3, 4, 2, 4, 2, 3, 2, 4, 2, 3};
    EXPECT_EQ(groupReflIndices(zeroLevel), ZeroGroups);
    EXPECT_EQ(splitReflGroups(ZeroGroups), zeroLevel);
}

// A frame is out of the encoder's reach by one field past what it codes, or by a spare bit;
// the largest values it does code are within reach.
TEST(FrameBitstream, TellsTheFramesTheEncoderCanWrite) {
    FrameParams largest;
    // Each value is one below the bound in RoundTripsEveryFieldWithinItsWidth, so every field sits
    // at the largest value the encoder codes.
    largest.reflGroups = {503, 32339, 2027, 62, 7, 7, 7, 251, 251};
    largest.lagCode.fill(255);
    largest.pitchGainCode.fill(63);
    largest.pulseCode.fill(1943);
    largest.fixedGainCode = {30, 7, 7, 7, 7, 7};
    EXPECT_TRUE(encoderCouldWrite(pack(largest).data()));
    FrameParams zero;
    zero.reflGroups = ZeroGroups;
    EXPECT_TRUE(encoderCouldWrite(pack(zero).data()));

    struct Case {
        const char* what;
        void (*damage)(FrameParams&);
    };
    // Each case pushes one field exactly one step past the largest coded value, so acceptance is
    // tested at its edge.
    const Case beyond[] = {
        {"group 0", [](FrameParams& p) { p.reflGroups[0] = 504; }},
        {"group 1", [](FrameParams& p) { p.reflGroups[1] = 32340; }},
        {"group 2", [](FrameParams& p) { p.reflGroups[2] = 2028; }},
        {"group 3", [](FrameParams& p) { p.reflGroups[3] = 63; }},
        {"group 7", [](FrameParams& p) { p.reflGroups[7] = 252; }},
        {"group 8", [](FrameParams& p) { p.reflGroups[8] = 252; }},
        {"first fixed gain", [](FrameParams& p) { p.fixedGainCode[0] = 31; }},
        {"pulses of subframe 5", [](FrameParams& p) { p.pulseCode[5] = 1944; }},
    };
    for (const Case& c : beyond) {
        FrameParams p = largest;
        c.damage(p);
        EXPECT_FALSE(encoderCouldWrite(pack(p).data())) << c.what;
    }
    // In the zero frame, the two low bits of bytes 16 and 20 are clear, and the encoder never sets
    // them; setting either one must make the frame unacceptable.
    for (const std::size_t at : {std::size_t{16}, std::size_t{20}}) {
        for (const std::uint8_t bit : {std::uint8_t{1}, std::uint8_t{2}}) {
            Bytes bytes = pack(zero);
            bytes[at] |= bit;
            EXPECT_FALSE(encoderCouldWrite(bytes.data())) << "spare bit " << int{bit} << " of byte " << at;
        }
    }
}

}  // namespace
}  // namespace nativeaudio::codec
