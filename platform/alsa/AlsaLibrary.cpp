#include "platform/alsa/AlsaLibrary.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>

#include "platform/alsa/AlsaSettings.h"

namespace nativeaudio::platform::alsa {

namespace {

template <typename Pointer>
bool resolve(void* handle, const char* name, Pointer& pointer) {
    pointer = reinterpret_cast<Pointer>(::dlsym(handle, name));
    return pointer != nullptr;
}

const AlsaLibrary* load() noexcept {
    void* handle = ::dlopen(LibraryName, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        return nullptr;
    }
    static AlsaLibrary library;
    bool complete = true;
#define NATIVEAUDIO_ALSA_RESOLVE(name) complete = resolve(handle, #name, library.name) && complete;
    NATIVEAUDIO_ALSA_FUNCTIONS(NATIVEAUDIO_ALSA_RESOLVE)
#undef NATIVEAUDIO_ALSA_RESOLVE
    if (!complete) {
        ::dlclose(handle);
        return nullptr;
    }
    return &library;
}

}  // namespace

const AlsaLibrary* AlsaLibrary::instance() noexcept {
    // A load that failed is tried again at the next call (the process may
    // have been out of file descriptors); once loaded, the library stays.
    static std::atomic<const AlsaLibrary*> loaded{nullptr};
    static std::mutex loading;
    if (const AlsaLibrary* library = loaded.load(std::memory_order_acquire)) {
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

}  // namespace nativeaudio::platform::alsa
