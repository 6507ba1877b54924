/*
 * Loads the sound server's client library and fills PulseLibrary's function pointers, one for each
 * name in NATIVEAUDIO_PULSE_FUNCTIONS.
 */
#include "platform/pulse/PulseLibrary.h"

#include "platform/posix/LoadedLibrary.h"
#include "platform/pulse/PulseSettings.h"

namespace nativeaudio::platform::pulse {

const PulseLibrary* PulseLibrary::instance() noexcept {
    return posix::loadedLibrary<PulseLibrary>(LibraryName, [](void* handle, PulseLibrary& library) {
        bool complete = true;
// resolveSymbol is called before the && with complete, so every symbol is still tried after one
// has failed.
#define NATIVEAUDIO_PULSE_RESOLVE(name) complete = posix::resolveSymbol(handle, #name, library.name) && complete;
        NATIVEAUDIO_PULSE_FUNCTIONS(NATIVEAUDIO_PULSE_RESOLVE)
#undef NATIVEAUDIO_PULSE_RESOLVE
        return complete;
    });
}

}  // namespace nativeaudio::platform::pulse
