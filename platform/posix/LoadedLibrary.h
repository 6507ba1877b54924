#pragma once

#include <dlfcn.h>

#include <atomic>
#include <mutex>

namespace nativeaudio::platform::posix {

// Points `pointer` at the function `name` of a loaded library; false when the
// library has no such function.
template <typename Pointer>
bool resolveSymbol(void* handle, const char* name, Pointer& pointer) noexcept {
    pointer = reinterpret_cast<Pointer>(::dlsym(handle, name));
    return pointer != nullptr;
}

// The function table of the shared library `fileName`, loaded at run time so
// that a process without that library still runs: `resolveAll(handle, table)`
// fills the table and says whether every function was found. Null while the
// library cannot be loaded or lacks a function. A load that failed is tried
// again at the next call (it may have failed for a passing reason: the process
// was out of file descriptors); once loaded, the library stays for the life of
// the process. One table for each Table type; thread-safe.
template <typename Table, typename ResolveAll>
const Table* loadedLibrary(const char* fileName, ResolveAll resolveAll) noexcept {
    static std::atomic<const Table*> loaded{nullptr};
    static std::mutex loading;
    if (const Table* table = loaded.load(std::memory_order_acquire)) {
        return table;
    }
    try {
        std::lock_guard lock(loading);
        if (loaded.load(std::memory_order_relaxed) == nullptr) {
            if (void* handle = ::dlopen(fileName, RTLD_NOW | RTLD_LOCAL); handle != nullptr) {
                static Table table;
                if (resolveAll(handle, table)) {
                    loaded.store(&table, std::memory_order_release);
                } else {
                    ::dlclose(handle);
                }
            }
        }
    } catch (...) {
        // The lock could not be had; another caller loads it.
    }
    return loaded.load(std::memory_order_acquire);
}

}  // namespace nativeaudio::platform::posix
