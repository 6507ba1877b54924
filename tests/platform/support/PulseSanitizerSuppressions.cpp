// The sound-server client library synchronises its own mutex objects with
// atomics that ThreadSanitizer cannot see (the library is not instrumented),
// so the first lock of such a mutex from another thread looks like a race on
// the mutex memory itself. Only those reports are suppressed; races on data
// of this project, even when reached through the library's callbacks, are not.
// A device whose server never answers leaves its open to a thread of its own,
// which ALSA's PulseAudio plugin may still run in (libpulse asks libX11 for
// the server) while the process ends and libX11 frees its thread state:
// libX11's teardown is suppressed too.
extern "C" const char* __tsan_default_suppressions() {
    return "race:pa_mutex_lock\n"
           "race:pa_mutex_unlock\n"
           "race:XFreeThreads\n";
}
