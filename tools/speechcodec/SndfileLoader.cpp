// The libsndfile functions the tool calls, loading the library on first use. libsndfile
// brings a dozen codec libraries of its own, and loading them all at start-up costs several
// milliseconds; a command on raw PCM or encoded files alone never pays it.
//
// Linked into the tool only: builds that link libsndfile itself use its functions directly.

#include <dlfcn.h>
#include <sndfile.h>

#include <string>

#include "tools/speechcodec/ToolErrors.h"

namespace nativeaudio::tools {
namespace {

constexpr const char* SndfileLibraryName = "libsndfile.so.1";

void* sndfileLibrary() {
    static void* const library = dlopen(SndfileLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = dlerror();
        throw ToolError(std::string("cannot load ") + SndfileLibraryName + ": " +
                        (reason != nullptr ? reason : "unknown error"));
    }
    return library;
}

// The library's function `name`, of type F, looked up once.
template <typename F>
F* sndfileFunction(const char* name) {
    void* const symbol = dlsym(sndfileLibrary(), name);
    if (symbol == nullptr)
        throw ToolError(std::string(SndfileLibraryName) + " lacks " + name);
    return reinterpret_cast<F*>(symbol);
}

}  // namespace
}  // namespace nativeaudio::tools

using nativeaudio::tools::sndfileFunction;

#define NATIVEAUDIO_SNDFILE_FORWARD(name) static auto* const real = sndfileFunction<decltype(::name)>(#name);

extern "C" {

SNDFILE* sf_open_fd(int fd, int mode, SF_INFO* info, int closeDescriptor) {
    NATIVEAUDIO_SNDFILE_FORWARD(sf_open_fd)
    return real(fd, mode, info, closeDescriptor);
}

SNDFILE* sf_open_virtual(SF_VIRTUAL_IO* io, int mode, SF_INFO* info, void* userData) {
    NATIVEAUDIO_SNDFILE_FORWARD(sf_open_virtual)
    return real(io, mode, info, userData);
}

int sf_error(SNDFILE* file) {
    NATIVEAUDIO_SNDFILE_FORWARD(sf_error)
    return real(file);
}

const char* sf_strerror(SNDFILE* file) {
    NATIVEAUDIO_SNDFILE_FORWARD(sf_strerror)
    return real(file);
}

sf_count_t sf_readf_short(SNDFILE* file, short* samples, sf_count_t frames) {
    NATIVEAUDIO_SNDFILE_FORWARD(sf_readf_short)
    return real(file, samples, frames);
}

sf_count_t sf_readf_float(SNDFILE* file, float* samples, sf_count_t frames) {
    NATIVEAUDIO_SNDFILE_FORWARD(sf_readf_float)
    return real(file, samples, frames);
}

sf_count_t sf_writef_short(SNDFILE* file, const short* samples, sf_count_t frames) {
    NATIVEAUDIO_SNDFILE_FORWARD(sf_writef_short)
    return real(file, samples, frames);
}

int sf_close(SNDFILE* file) {
    NATIVEAUDIO_SNDFILE_FORWARD(sf_close)
    return real(file);
}

}  // extern "C"
