// Preloaded into a JVM to make the sound-server client library and ALSA's impossible to
// load, as on a machine without a sound system; every other library loads as usual.
#include <dlfcn.h>

#include <cstring>

extern "C" __attribute__((visibility("default"))) void* dlopen(const char* file, int mode) noexcept {
    using DlopenFunction = void* (*)(const char*, int);
    static const auto next = reinterpret_cast<DlopenFunction>(::dlsym(RTLD_NEXT, "dlopen"));
    if (file != nullptr && (std::strstr(file, "libpulse") != nullptr || std::strstr(file, "libasound") != nullptr)) {
        return nullptr;
    }
    return next(file, mode);
}
