#pragma once

#include <string_view>

namespace nativeaudio::platform {

// Which sound system a build that has several (Linux: a PulseAudio or
// PipeWire server, or ALSA) opens its devices on.
enum class SoundSystemChoice {
    Automatic,  // a sound server that answers, else ALSA
    Pulse,      // the sound server only
    Alsa,       // ALSA only, even where a server runs
};

// The choice in force: the one set by chooseSoundSystem(), else the
// environment variable NATIVEAUDIO_BACKEND ("alsa" or "pulse", any case),
// else Automatic. Thread-safe; read at each open, list and watch.
SoundSystemChoice chosenSoundSystem() noexcept;

// Sets the choice by name ("alsa", "pulse", "auto"; the Java property
// nativeaudio.backend passes its value here when the library loads); an
// empty or unknown name sets nothing and returns false. Devices already open
// stay where they are.
bool chooseSoundSystem(std::string_view name) noexcept;

}  // namespace nativeaudio::platform
