#pragma once

#include <alsa/asoundlib.h>

// The functions of the ALSA library, loaded at run time so that the library
// still loads where libasound is missing.
namespace nativeaudio::platform::alsa {

#define NATIVEAUDIO_ALSA_FUNCTIONS(X)         \
    X(snd_strerror)                           \
    X(snd_pcm_open)                           \
    X(snd_pcm_close)                          \
    X(snd_pcm_nonblock)                       \
    X(snd_pcm_hw_params_malloc)               \
    X(snd_pcm_hw_params_free)                 \
    X(snd_pcm_hw_params_any)                  \
    X(snd_pcm_hw_params_set_rate_resample)    \
    X(snd_pcm_hw_params_set_access)           \
    X(snd_pcm_hw_params_set_format)           \
    X(snd_pcm_hw_params_set_channels)         \
    X(snd_pcm_hw_params_set_rate)             \
    X(snd_pcm_hw_params_set_period_size_near) \
    X(snd_pcm_hw_params_set_buffer_size_near) \
    X(snd_pcm_hw_params_get_period_size)      \
    X(snd_pcm_hw_params_get_buffer_size)      \
    X(snd_pcm_hw_params_can_pause)            \
    X(snd_pcm_hw_params)                      \
    X(snd_pcm_sw_params_malloc)               \
    X(snd_pcm_sw_params_free)                 \
    X(snd_pcm_sw_params_current)              \
    X(snd_pcm_sw_params_set_start_threshold)  \
    X(snd_pcm_sw_params_set_avail_min)        \
    X(snd_pcm_sw_params)                      \
    X(snd_pcm_prepare)                        \
    X(snd_pcm_start)                          \
    X(snd_pcm_drop)                           \
    X(snd_pcm_drain)                          \
    X(snd_pcm_pause)                          \
    X(snd_pcm_state)                          \
    X(snd_pcm_wait)                           \
    X(snd_pcm_readi)                          \
    X(snd_pcm_writei)                         \
    X(snd_pcm_avail)                          \
    X(snd_pcm_delay)                          \
    X(snd_pcm_recover)                        \
    X(snd_device_name_hint)                   \
    X(snd_device_name_get_hint)               \
    X(snd_device_name_free_hint)              \
    X(snd_card_next)

struct AlsaLibrary {
#define NATIVEAUDIO_ALSA_POINTER(name) decltype(&::name) name = nullptr;
    NATIVEAUDIO_ALSA_FUNCTIONS(NATIVEAUDIO_ALSA_POINTER)
#undef NATIVEAUDIO_ALSA_POINTER

    // The loaded library, or null when it is missing or incomplete. Loaded
    // once per process and never unloaded (its plugins keep threads and
    // configuration of their own).
    static const AlsaLibrary* instance() noexcept;
};

}  // namespace nativeaudio::platform::alsa
