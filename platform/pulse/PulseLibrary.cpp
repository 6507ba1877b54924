#include "platform/pulse/PulseLibrary.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>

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
    // A load that failed is tried again at the next call: it may have failed
    // for a passing reason (the process was out of file descriptors). Once
    // loaded, the library stays.
    static std::atomic<const PulseLibrary*> loaded{nullptr};
    static std::mutex loading;
    if (const PulseLibrary* library = loaded.load(std::memory_order_acquire)) {
        return library;
    }
    try {
        std::lock_guard lock(loading);
        if (loaded.load(std::memory_order_relaxed) == nullptr) {
            loaded.store(load(), std::memory_order_release);
        }
    } catch (...) {
        // The lock could not be had; another caller loads it.
    }
    return loaded.load(std::memory_order_acquire);
}

}  // namespace nativeaudio::platform::pulse
