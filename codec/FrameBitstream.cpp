/*
 * Converts one frame's parameters to and from 30 bytes and tells whether given bytes could have
 * come from the packer. packFrame fills six little-endian 32-bit words and a final 16-bit one,
 * each from its top bits down, and unpackFrame reads every field back at a fixed bit offset, so a
 * layout change in one must be matched in the other. The reflection indices 0..19 travel as nine
 * mixed-radix groups, built by groupReflIndices before packing and split by splitReflGroups after
 * unpacking.
 */
#include "codec/FrameBitstream.h"

#include "codec/CodecTables.h"

namespace nativeaudio::codec {
namespace {

// Appends a field below those already in the word (fields go from the top down).
constexpr std::uint32_t appendField(std::uint32_t word, std::int32_t value, int width) {
    // value must lie in 0..2^width-1, or its bits spill into the fields above; bits shifted past
    // the top are lost.
    return (word << width) | static_cast<std::uint32_t>(value);
}

constexpr std::int32_t field(std::uint32_t word, int lowestBit, int width) {
    // Reads width bits starting at lowestBit; e.g. lowestBit 21, width 11 takes bits 21..31.
    return static_cast<std::int32_t>((word >> lowestBit) & ((1u << width) - 1u));
}

void storeWord32(std::uint32_t word, std::uint8_t* out) {
    out[0] = static_cast<std::uint8_t>(word);
    out[1] = static_cast<std::uint8_t>(word >> 8);
    out[2] = static_cast<std::uint8_t>(word >> 16);
    out[3] = static_cast<std::uint8_t>(word >> 24);
}

std::uint32_t loadWord32(const std::uint8_t* in) {
    return static_cast<std::uint32_t>(in[0]) | (static_cast<std::uint32_t>(in[1]) << 8) |
           (static_cast<std::uint32_t>(in[2]) << 16) | (static_cast<std::uint32_t>(in[3]) << 24);
}

// Field widths of the frame.
constexpr int PulseBits = 11;
constexpr int PitchGainBits = 6;
constexpr int LagBits = 8;
constexpr int FirstFixedGainBits = 5;
constexpr int FixedRatioBits = 3;
constexpr int SpareBits = 2;
constexpr std::array<int, ReflectionGroups> GroupBits = {9, 15, 11, 6, 3, 3, 3, 8, 8};

}  // namespace

void packFrame(const FrameParams& p, std::uint8_t* out) {
    const auto& g = p.reflGroups;
    // The first field starts the word unshifted; after g[2] and g[3] are appended it ends in bits
    // 17..31.
    std::uint32_t w = static_cast<std::uint32_t>(g[1]);
    w = appendField(w, g[2], GroupBits[2]);
    w = appendField(w, g[3], GroupBits[3]);
    storeWord32(w, out);

    // W1 and W2 share one shape: a pulse code, three pitch gains and a gain ratio.
    for (int half = 0; half < 2; ++half) {
        // Each of these words is 11 + 3*6 + 3 = 32 bits; the first carries subframes 0..2, the
        // second subframes 3..5.
        w = static_cast<std::uint32_t>(p.pulseCode[half]);
        for (int k = 3 * half; k < 3 * half + 3; ++k) {
            w = appendField(w, p.pitchGainCode[k], PitchGainBits);
        }
        w = appendField(w, p.fixedGainCode[1 + half], FixedRatioBits);
        storeWord32(w, out + 4 + 4 * half);
    }

    w = static_cast<std::uint32_t>(p.pulseCode[2]);
    w = appendField(w, g[0], GroupBits[0]);
    w = appendField(w, p.fixedGainCode[3], FixedRatioBits);
    w = appendField(w, p.fixedGainCode[4], FixedRatioBits);
    w = appendField(w, p.fixedGainCode[5], FixedRatioBits);
    w = appendField(w, g[4], GroupBits[4]);
    storeWord32(w, out + 12);

    w = static_cast<std::uint32_t>(p.pulseCode[3]);
    w = appendField(w, p.pulseCode[4], PulseBits);
    w = appendField(w, g[7], GroupBits[7]);
    // 11 + 11 + 8 = 30 bits, so two zero spare bits fill the word; encoderCouldWrite rejects bytes
    // where they are set.
    w <<= SpareBits;
    storeWord32(w, out + 16);

    w = static_cast<std::uint32_t>(p.pulseCode[5]);
    w = appendField(w, p.lagCode[0], LagBits);
    w = appendField(w, g[8], GroupBits[8]);
    w = appendField(w, g[5], GroupBits[5]);
    w <<= SpareBits;
    storeWord32(w, out + 20);

    w = static_cast<std::uint32_t>(p.lagCode[1]);
    for (int k = 2; k <= 4; ++k) {
        w = appendField(w, p.lagCode[k], LagBits);
    }
    storeWord32(w, out + 24);

    w = static_cast<std::uint32_t>(p.lagCode[5]);
    w = appendField(w, p.fixedGainCode[0], FirstFixedGainBits);
    w = appendField(w, g[6], GroupBits[6]);
    // Only 16 bits (8 + 5 + 3) go out here, making 30 bytes: 66 bits of groups, 66 of pulses, 36
    // of pitch gains, 48 of lags, 20 of fixed gains, 4 spare.
    out[28] = static_cast<std::uint8_t>(w);
    out[29] = static_cast<std::uint8_t>(w >> 8);
}

void unpackFrame(const std::uint8_t* in, FrameParams& p) {
    auto& g = p.reflGroups;
    std::uint32_t w = loadWord32(in);
    // Offsets mirror packFrame: each field's lowest bit is 32 less the widths of it and the fields
    // before it in the word, e.g. 32 - 15 = 17 for g[1].
    g[1] = field(w, 17, GroupBits[1]);
    g[2] = field(w, 6, GroupBits[2]);
    g[3] = field(w, 0, GroupBits[3]);

    for (int half = 0; half < 2; ++half) {
        w = loadWord32(in + 4 + 4 * half);
        p.pulseCode[half] = field(w, 21, PulseBits);
        p.pitchGainCode[3 * half] = field(w, 15, PitchGainBits);
        p.pitchGainCode[3 * half + 1] = field(w, 9, PitchGainBits);
        p.pitchGainCode[3 * half + 2] = field(w, 3, PitchGainBits);
        p.fixedGainCode[1 + half] = field(w, 0, FixedRatioBits);
    }

    w = loadWord32(in + 12);
    p.pulseCode[2] = field(w, 21, PulseBits);
    g[0] = field(w, 12, GroupBits[0]);
    p.fixedGainCode[3] = field(w, 9, FixedRatioBits);
    p.fixedGainCode[4] = field(w, 6, FixedRatioBits);
    p.fixedGainCode[5] = field(w, 3, FixedRatioBits);
    g[4] = field(w, 0, GroupBits[4]);

    w = loadWord32(in + 16);
    p.pulseCode[3] = field(w, 21, PulseBits);
    p.pulseCode[4] = field(w, 10, PulseBits);
    g[7] = field(w, 2, GroupBits[7]);

    w = loadWord32(in + 20);
    p.pulseCode[5] = field(w, 21, PulseBits);
    p.lagCode[0] = field(w, 13, LagBits);
    g[8] = field(w, 5, GroupBits[8]);
    g[5] = field(w, 2, GroupBits[5]);

    w = loadWord32(in + 24);
    p.lagCode[1] = field(w, 24, LagBits);
    p.lagCode[2] = field(w, 16, LagBits);
    p.lagCode[3] = field(w, 8, LagBits);
    p.lagCode[4] = field(w, 0, LagBits);

    // The last two bytes form a 16-bit word, so the lag's lowest bit is 16 - 8 = 8.
    w = static_cast<std::uint32_t>(in[28]) | (static_cast<std::uint32_t>(in[29]) << 8);
    p.lagCode[5] = field(w, 8, LagBits);
    p.fixedGainCode[0] = field(w, 3, FirstFixedGainBits);
    g[6] = field(w, 0, GroupBits[6]);
}

ReflGroups groupReflIndices(const ReflIndices& i) {
    // Mixed radix: each index is scaled by the radices of those after it in its group, e.g. i0 =
    // 3, i3 = 5 give 14*3 + 5 = 47.
    return {
        14 * i[0] + i[3],
        ((15 * i[1] + i[2]) * 11 + i[7]) * 7 + i[11],
        (13 * i[4] + i[5]) * 12 + i[6],
        7 * i[8] + i[12],
        i[9],
        i[10],
        i[13],
        (6 * i[14] + i[15]) * 6 + i[16],
        (6 * i[17] + i[18]) * 6 + i[19],
    };
}

ReflIndices splitReflGroups(const ReflGroups& g) {
    ReflIndices i{};
    // Dividing by the same radices undoes groupReflIndices when each trailing index is below its
    // radix: 47 gives 3 and 5; 1155 = 15*11*7, 77 = 11*7, 156 = 13*12.
    i[0] = g[0] / 14;
    i[3] = g[0] % 14;
    i[1] = g[1] / 1155;
    i[2] = (g[1] / 77) % 15;
    i[7] = (g[1] / 7) % 11;
    i[11] = g[1] % 7;
    i[4] = g[2] / 156;
    i[5] = (g[2] / 12) % 13;
    i[6] = g[2] % 12;
    i[8] = g[3] / 7;
    i[12] = g[3] % 7;
    i[9] = g[4];
    i[10] = g[5];
    i[13] = g[6];
    i[14] = g[7] / 36;
    i[15] = (g[7] / 6) % 6;
    i[16] = g[7] % 6;
    i[17] = g[8] / 36;
    i[18] = (g[8] / 6) % 6;
    i[19] = g[8] % 6;
    return i;
}

bool encoderCouldWrite(const std::uint8_t* in) {
    // The spare bits of the fifth and sixth words are always 0.
    constexpr std::uint32_t SpareMask = (1u << SpareBits) - 1u;
    if ((loadWord32(in + 16) & SpareMask) != 0 || (loadWord32(in + 20) & SpareMask) != 0) {
        return false;
    }
    // unpackFrame fills every field read below, so p needs no initialiser.
    FrameParams p;
    unpackFrame(in, p);
    // Each group holds window indices below their windows' lengths.
    ReflIndices largest{};
    for (int j = 0; j < LpcOrder; ++j) {
        largest[j] = ReflectionWindowLength[j] - 1;
    }
    const ReflGroups largestGroups = groupReflIndices(largest);
    for (int g = 0; g < ReflectionGroups; ++g) {
        if (p.reflGroups[g] > largestGroups[g]) {
            return false;
        }
    }
    constexpr std::int32_t PulseCodes = PulsePhases * (NoPulseDigits + 1);
    const std::int32_t largestFirstGain = static_cast<std::int32_t>(FixedGainLevels.size()) - 1;
    // The 5-bit field can hold 31, but FixedGainLevels has 31 entries, so code 31 is rejected.
    if (p.fixedGainCode[0] > largestFirstGain) {
        return false;
    }
    for (int k = 0; k < SubframesPerFrame; ++k) {
        if (p.pulseCode[k] >= PulseCodes) {
            return false;
        }
    }
    return true;
}

}  // namespace nativeaudio::codec
