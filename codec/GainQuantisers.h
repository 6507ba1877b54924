#pragma once
// The three scalar gain quantisers and their decoding rules, shared by encoder and decoder.

#include <cstdint>

namespace nativeaudio::codec {

struct QuantisedGain {
    double gain;
    std::int32_t code;
};

// Signed pitch gain: code i for +level[i], 63 - i for -level[i].
QuantisedGain quantisePitchGain(double g);
double decodePitchGain(std::int32_t code);

// Fixed gain: absolute in subframe 0, a ratio of the previous subframe's gain otherwise.
QuantisedGain quantiseFixedGain(double g, int sf, double prevFixedGain);
double decodeFixedGain(std::int32_t code, int sf, double prevFixedGain);

}  // namespace nativeaudio::codec
