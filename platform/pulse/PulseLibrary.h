/*
 * Declares a table of pointers to the PulseAudio client functions that this backend calls, plus
 * instance(), which gives the process-wide table or null. One X-macro list names the functions, so
 * the list of fields and any code that expands the same list stay in step. Code using the table
 * calls through these pointers and never links to libpulse directly.
 */
#pragma once

#include <pulse/pulseaudio.h>

// The functions of the PulseAudio client library, loaded at run time so that
// the library still loads where the client library is missing.
namespace nativeaudio::platform::pulse {

// Each entry names one libpulse function. A macro passed as X is expanded once per entry, so
// adding a function here adds its field wherever the list is expanded.
#define NATIVEAUDIO_PULSE_FUNCTIONS(X)    \
    X(pa_mainloop_new)                    \
    X(pa_mainloop_free)                   \
    X(pa_mainloop_get_api)                \
    X(pa_mainloop_set_poll_func)          \
    X(pa_mainloop_run)                    \
    X(pa_mainloop_quit)                   \
    X(pa_mainloop_wakeup)                 \
    X(pa_context_new)                     \
    X(pa_context_unref)                   \
    X(pa_context_connect)                 \
    X(pa_context_disconnect)              \
    X(pa_context_get_state)               \
    X(pa_context_errno)                   \
    X(pa_context_set_state_callback)      \
    X(pa_context_get_source_info_by_name) \
    X(pa_context_get_sink_info_by_name)   \
    X(pa_context_get_source_info_list)    \
    X(pa_context_get_sink_info_list)      \
    X(pa_context_get_server_info)         \
    X(pa_context_set_subscribe_callback)  \
    X(pa_context_subscribe)               \
    X(pa_operation_unref)                 \
    X(pa_operation_cancel)                \
    X(pa_operation_get_state)             \
    X(pa_stream_new)                      \
    X(pa_stream_unref)                    \
    X(pa_stream_connect_record)           \
    X(pa_stream_connect_playback)         \
    X(pa_stream_disconnect)               \
    X(pa_stream_get_state)                \
    X(pa_stream_get_sample_spec)          \
    X(pa_stream_set_state_callback)       \
    X(pa_stream_set_moved_callback)       \
    X(pa_stream_get_device_name)          \
    X(pa_stream_set_read_callback)        \
    X(pa_stream_peek)                     \
    X(pa_stream_readable_size)            \
    X(pa_stream_drop)                     \
    X(pa_stream_write)                    \
    X(pa_stream_cork)                     \
    X(pa_stream_flush)                    \
    X(pa_stream_drain)                    \
    X(pa_stream_update_timing_info)       \
    X(pa_stream_get_timing_info)

struct PulseLibrary {
// decltype(&::name) gives each field the exact type of the function declared in pulseaudio.h, so a
// call through the table is type-checked like a direct call. Every pointer starts as null.
#define NATIVEAUDIO_PULSE_POINTER(name) decltype(&::name) name = nullptr;
    NATIVEAUDIO_PULSE_FUNCTIONS(NATIVEAUDIO_PULSE_POINTER)
#undef NATIVEAUDIO_PULSE_POINTER

    // The loaded library, or null when it is missing or incomplete. Loaded
    // once per process and never unloaded.
    static const PulseLibrary* instance() noexcept;
};

}  // namespace nativeaudio::platform::pulse
