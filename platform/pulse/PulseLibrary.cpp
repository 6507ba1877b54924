#include "platform/pulse/PulseLibrary.h"

#include <dlfcn.h>

#include "platform/pulse/PulseSettings.h"

namespace nativeaudio::platform::pulse {

namespace {

template <typename Pointer>
bool resolve(void* handle, const char* name, Pointer& pointer) {
    pointer = reinterpret_cast<Pointer>(::dlsym(handle, name));
    return pointer != nullptr;
}

const PulseLibrary* load() noexcept {
    void* handle = ::dlopen(LibraryName, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        return nullptr;
    }
    static PulseLibrary library;
    bool complete = true;
#define NATIVEAUDIO_PULSE_RESOLVE(name) complete = resolve(handle, #name, library.name) && complete;
    NATIVEAUDIO_PULSE_FUNCTIONS(NATIVEAUDIO_PULSE_RESOLVE)
#undef NATIVEAUDIO_PULSE_RESOLVE
    if (!complete) {
        ::dlclose(handle);
        return nullptr;
    }
    return &library;
}

}  // namespace

const PulseLibrary* PulseLibrary::instance() noexcept {
    static const PulseLibrary* const loaded = load();
    return loaded;
}

}  // namespace nativeaudio::platform::pulse
