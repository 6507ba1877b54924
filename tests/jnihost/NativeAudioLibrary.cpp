/*
 * Opens the shared library and fills NativeAudioMethods by looking up each JNI export by name, one
 * after another, and the first missing export stops the lookups and leaves its name in error. load
 * returns null either when the file cannot be opened, with the system's reason, or when any export
 * is missing. The system handle is not stored in NativeAudioLibrary, so nothing closes it, and the
 * code stays mapped after the object is gone.
 */
#include "NativeAudioLibrary.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace nativeaudio::jnihost {
namespace {

void* openLibrary(const std::filesystem::path& file, std::string& error) {
#ifdef _WIN32
    HMODULE module = ::LoadLibraryW(file.wstring().c_str());
    if (module == nullptr) {
        // Only the numeric system error code is kept; no message text is looked up for it.
        error = "LoadLibraryW failed with error " + std::to_string(::GetLastError());
    }
    return reinterpret_cast<void*>(module);
#else
    // RTLD_NOW makes unresolved dependencies fail here rather than at a first call, and RTLD_LOCAL
    // keeps the library's symbols out of lookups made for libraries opened later.
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // dlerror can return null, hence the fixed fallback text.
        const char* text = ::dlerror();
        error = text != nullptr ? text : "dlopen failed";
    }
    return handle;
#endif
}

void* findSymbol(void* handle, const std::string& name) {
#ifdef _WIN32
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle), name.c_str()));
#else
    return ::dlsym(handle, name.c_str());
#endif
}

// Finds the method `method` whose arguments take `argumentBytes` on a 32-bit stack.
template <typename Function>
bool resolve(void* handle, const char* method, int argumentBytes, Function& function, std::string& error) {
    const std::string plain = std::string("Java_NativeAudio_") + method;
    void* address = nullptr;
#if defined(_WIN32) && !defined(_WIN64)
    // For GetVersion this tries _Java_NativeAudio_GetVersion@8 first; 64-bit and non-Windows
    // builds skip the decorated name and use only the plain one.
    address = findSymbol(handle, "_" + plain + "@" + std::to_string(argumentBytes));
#else
    (void)argumentBytes;
#endif
    if (address == nullptr) {
        address = findSymbol(handle, plain);
    }
    if (address == nullptr) {
        // The message names the plain export even when the decorated one was tried first, and
        // error is written only on failure.
        error = "the library does not export " + plain;
        return false;
    }
    function = reinterpret_cast<Function>(address);
    return true;
}

}  // namespace

std::unique_ptr<NativeAudioLibrary> NativeAudioLibrary::load(const std::filesystem::path& file, std::string& error) {
    void* handle = openLibrary(file, error);
    if (handle == nullptr) {
        return nullptr;
    }
    std::unique_ptr<NativeAudioLibrary> library(new NativeAudioLibrary());
    // m refers to the new object's table, so each resolve fills a field in place, and the && chain
    // stops at the first missing export, leaving the later fields null.
    NativeAudioMethods& m = library->methods_;
    // The byte counts are those of the standard-call decoration: JNIEnv*, jclass and
    // four bytes per argument.
    const bool found = resolve(handle, "GetVersion", 8, m.GetVersion, error) &&
                       resolve(handle, "NewJavaClass16k", 8, m.NewJavaClass16k, error) &&
                       resolve(handle, "DeleteJavaClass16k", 8, m.DeleteJavaClass16k, error) &&
                       resolve(handle, "RecordFile", 12, m.RecordFile, error) &&
                       resolve(handle, "RecordBuffer", 8, m.RecordBuffer, error) &&
                       resolve(handle, "PlayFile", 12, m.PlayFile, error) &&
                       resolve(handle, "PlayBuffer", 8, m.PlayBuffer, error) &&
                       resolve(handle, "Pause", 8, m.Pause, error) && resolve(handle, "Stop", 8, m.Stop, error) &&
                       resolve(handle, "GetBuffer", 12, m.GetBuffer, error) &&
                       resolve(handle, "ResetBuffer", 8, m.ResetBuffer, error) &&
                       resolve(handle, "SetBuffer", 20, m.SetBuffer, error) &&
                       resolve(handle, "FunIsStopPlaying", 12, m.FunIsStopPlaying, error) &&
                       resolve(handle, "FunGetTimePlaying", 12, m.FunGetTimePlaying, error) &&
                       resolve(handle, "FunIsStopRecording", 12, m.FunIsStopRecording, error) &&
                       resolve(handle, "FunGetTimeRecording", 12, m.FunGetTimeRecording, error) &&
                       resolve(handle, "FunGetError", 12, m.FunGetError, error) &&
                       resolve(handle, "FunGetMaxSample", 8, m.FunGetMaxSample, error) &&
                       resolve(handle, "FunGetIsBuffering", 8, m.FunGetIsBuffering, error);
    // On failure the partly filled object is destroyed while the opened library stays loaded.
    return found ? std::move(library) : nullptr;
}

// The library stays loaded for the life of the process, as in a JVM: an operation that
// was abandoned may still be ending on one of its threads.
NativeAudioLibrary::~NativeAudioLibrary() = default;

}  // namespace nativeaudio::jnihost
