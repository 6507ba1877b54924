/*
 * Picks the sound system to open devices on: a choice stored by chooseSoundSystem wins, else the
 * NATIVEAUDIO_BACKEND environment variable, else Automatic. Both go through one parser that
 * ignores case. The stored choice lives in an atomic, so it can be set and read from any thread.
 */
#include "platform/SoundSystemChoice.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>

namespace nativeaudio::platform {

namespace {

constexpr const char* ChoiceVariable = "NATIVEAUDIO_BACKEND";

// -1 while nothing was set by chooseSoundSystem(), else the choice's value.
std::atomic<int> setChoice{-1};

// Lowercases a copy byte by byte, so "ALSA" or "PipeWire" match; "pipewire" maps to Pulse. Any
// other name, the empty one included, gives no choice.
std::optional<SoundSystemChoice> parseChoice(std::string_view name) {
    std::string lower;
    for (const char c : name) {
        lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    if (lower == "alsa") {
        return SoundSystemChoice::Alsa;
    }
    if (lower == "pulse" || lower == "pulseaudio" || lower == "pipewire") {
        return SoundSystemChoice::Pulse;
    }
    if (lower == "auto") {
        return SoundSystemChoice::Automatic;
    }
    return std::nullopt;
}

}  // namespace

SoundSystemChoice chosenSoundSystem() noexcept {
    if (const int value = setChoice.load(std::memory_order_acquire); value >= 0) {
        return static_cast<SoundSystemChoice>(value);
    }
    try {
        if (const char* variable = std::getenv(ChoiceVariable); variable != nullptr) {
            // An unknown value in the variable is not an error: it means Automatic.
            return parseChoice(variable).value_or(SoundSystemChoice::Automatic);
        }
    } catch (...) {
        // No memory for the name's copy: the automatic choice.
    }
    return SoundSystemChoice::Automatic;
}

bool chooseSoundSystem(std::string_view name) noexcept {
    try {
        if (const std::optional<SoundSystemChoice> choice = parseChoice(name)) {
            setChoice.store(static_cast<int>(*choice), std::memory_order_release);
            return true;
        }
    } catch (...) {
        // No memory for the name's copy: nothing set.
    }
    return false;
}

}  // namespace nativeaudio::platform
