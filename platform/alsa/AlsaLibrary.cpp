/*
 * Resolves every function named in NATIVEAUDIO_ALSA_FUNCTIONS from the library that
 * posix::loadedLibrary opens under LibraryName.
 */
#include "platform/alsa/AlsaLibrary.h"

#include "platform/posix/LoadedLibrary.h"
#include "platform/alsa/AlsaSettings.h"

namespace nativeaudio::platform::alsa {

const AlsaLibrary* AlsaLibrary::instance() noexcept {
    return posix::loadedLibrary<AlsaLibrary>(LibraryName, [](void* handle, AlsaLibrary& library) {
        bool complete = true;
// complete sits last in the && so that every symbol is still looked up after one is missing; the
// result is false if any lookup failed.
#define NATIVEAUDIO_ALSA_RESOLVE(name) complete = posix::resolveSymbol(handle, #name, library.name) && complete;
        NATIVEAUDIO_ALSA_FUNCTIONS(NATIVEAUDIO_ALSA_RESOLVE)
#undef NATIVEAUDIO_ALSA_RESOLVE
        return complete;
    });
}

}  // namespace nativeaudio::platform::alsa
