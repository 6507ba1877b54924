// The sound-server client library synchronises its own mutex objects with
// atomics that ThreadSanitizer cannot see (the library is not instrumented),
// so the first lock of such a mutex from another thread looks like a race on
// the mutex memory itself. Only those reports are suppressed; races on data
// of this project, even when reached through the library's callbacks, are not.
extern "C" const char* __tsan_default_suppressions() {
    return "race:pa_mutex_lock\n"
           "race:pa_mutex_unlock\n";
}
