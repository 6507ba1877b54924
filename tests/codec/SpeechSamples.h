/*
 * Loads recorded speech clips for the codec tests. speechNames lists the clip names, and
 * loadSpeech builds each clip's path from speechDir and turns the file's bytes into samples.
 */
#pragma once
// Recorded speech for the codec tests: 16 kHz mono 16-bit raw files made by the
// speech-samples fixture in the folder named by NATIVEAUDIO_SPEECH_DIR.

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace nativeaudio::testing {

// Throws when the variable is unset, so a test run without the fixture fails at once.
inline std::string speechDir() {
    const char* dir = std::getenv("NATIVEAUDIO_SPEECH_DIR");
    if (dir == nullptr) {
        throw std::runtime_error("NATIVEAUDIO_SPEECH_DIR is not set");
    }
    return dir;
}

inline std::vector<std::int16_t> loadSpeech(const std::string& name) {
    const std::string path = speechDir() + "/" + name + ".raw";
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot open " + path);
    }
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An odd trailing byte is dropped: 5 bytes give 2 samples.
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto lo = static_cast<std::uint8_t>(bytes[2 * i]);
        const auto hi = static_cast<std::uint8_t>(bytes[2 * i + 1]);
        // Bytes are little-endian pairs: 0x34, 0x12 give 0x1234, and a high byte of 0x80 or more
        // gives a negative sample.
        samples[i] = static_cast<std::int16_t>(lo | (hi << 8));
    }
    return samples;
}

inline const std::vector<std::string>& speechNames() {
    static const std::vector<std::string> names = {"Front_Center", "Front_Left", "Front_Right", "Rear_Center",
                                                   "Rear_Left",    "Rear_Right", "Side_Left",   "Side_Right"};
    return names;
}

}  // namespace nativeaudio::testing
