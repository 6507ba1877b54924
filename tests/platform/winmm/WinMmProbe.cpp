// Probe of the waveform-audio functions as the system at hand implements them: device
// counts, the mapper's device, which moments signal the CALLBACK_EVENT, what reset and
// close give back, and how long buffers take. It prints what it sees; nothing is checked.
//
//   x86_64-w64-mingw32-g++-posix -O1 -static -o probe.exe WinMmProbe.cpp -lwinmm
//   scripts/pulse-server.sh start DIR
//   WINEPREFIX=... WINEDEBUG=-all PULSE_SERVER=unix:DIR/native /usr/lib/wine/wine64 probe.exe
#include <windows.h>
#include <mmsystem.h>
#include <cstdio>
#include <vector>
#include <initializer_list>

// Performance-counter time in milliseconds, used only as the difference between two calls, to time
// opens, resets and waits.
static double nowMs() {
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return 1000.0 * double(c.QuadPart) / double(f.QuadPart);
}
// WAIT_FAILED and WAIT_ABANDONED both print as "failed".
static const char* waitText(DWORD r) {
    return r == WAIT_OBJECT_0 ? "signalled" : r == WAIT_TIMEOUT ? "timeout" : "failed";
}

int main() {
    std::printf("mixerGetNumDevs=%u waveInGetNumDevs=%u waveOutGetNumDevs=%u\n", mixerGetNumDevs(), waveInGetNumDevs(),
                waveOutGetNumDevs());
    for (UINT i = 0; i < waveInGetNumDevs(); ++i) {
        WAVEINCAPSA c{};
        MMRESULT r = waveInGetDevCapsA(i, &c, sizeof c);
        std::printf(" in %u: %u '%s'\n", i, r, c.szPname);
    }
    for (UINT i = 0; i < waveOutGetNumDevs(); ++i) {
        WAVEOUTCAPSA c{};
        MMRESULT r = waveOutGetDevCapsA(i, &c, sizeof c);
        std::printf(" out %u: %u '%s'\n", i, r, c.szPname);
    }
    WAVEINCAPSA ic{};
    // WAVE_MAPPER asks for the caps of the mapper itself rather than of a numbered device.
    std::printf("waveInGetDevCapsA(WAVE_MAPPER)=%u '%s'\n", waveInGetDevCapsA(WAVE_MAPPER, &ic, sizeof ic), ic.szPname);
    WAVEOUTCAPSA oc{};
    std::printf("waveOutGetDevCapsA(WAVE_MAPPER)=%u '%s'\n", waveOutGetDevCapsA(WAVE_MAPPER, &oc, sizeof oc),
                oc.szPname);
    char text[257];
    // The last entry is not one of the named codes, so its results show what the text functions do
    // with a code they don't know.
    for (MMRESULT code : std::initializer_list<MMRESULT>{MMSYSERR_ERROR, MMSYSERR_BADDEVICEID, MMSYSERR_NODRIVER,
                                                         MMSYSERR_NOMEM, MMSYSERR_INVALHANDLE, WAVERR_STILLPLAYING,
                                                         WAVERR_UNPREPARED, WAVERR_BADFORMAT, 12345}) {
        MMRESULT r = waveInGetErrorTextA(code, text, sizeof text);
        // Text is printed only when the call returned 0, because otherwise the buffer may still
        // hold an earlier text.
        std::printf("in text %u -> %u '%s'\n", code, r, r == 0 ? text : "");
        r = waveOutGetErrorTextA(code, text, sizeof text);
        std::printf("out text %u -> %u '%s'\n", code, r, r == 0 ? text : "");
    }
    // Mono 16-bit at 16 kHz is 2 bytes a frame and 32000 bytes a second. A 1440-byte capture
    // buffer is therefore 720 samples, or 45 ms, and a 4800-byte playback buffer is 2400 samples,
    // or 150 ms.
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 1;
    f.nSamplesPerSec = 16000;
    f.wBitsPerSample = 16;
    f.nBlockAlign = 2;
    f.nAvgBytesPerSec = 32000;
    // Capture
    HANDLE ev = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HWAVEIN in{};
    double t0 = nowMs();
    MMRESULT r = waveInOpen(&in, WAVE_MAPPER, &f, (DWORD_PTR)ev, 0, CALLBACK_EVENT);
    std::printf("waveInOpen=%u in %.1f ms; event after open: %s\n", r, nowMs() - t0,
                waitText(WaitForSingleObject(ev, 0)));
    UINT id = 0;
    waveInGetID(in, &id);
    std::printf("waveIn mapper device id %u\n", id);
    std::vector<std::vector<char>> data(4, std::vector<char>(1440));
    WAVEHDR h[4]{};
    for (int i = 0; i < 4; ++i) {
        h[i].lpData = data[i].data();
        h[i].dwBufferLength = 1440;
        // WHDR_DONE is set before prepare so that the flags printed after add show what prepare
        // and add did to it.
        h[i].dwFlags = WHDR_DONE;
        std::printf("prepare %u ", waveInPrepareHeader(in, &h[i], sizeof h[i]));
        // Prepares the same header a second time to print the result for a header that is already
        // prepared.
        std::printf("again %u ", waveInPrepareHeader(in, &h[i], sizeof h[i]));
        std::printf("add %u flags=%lx\n", waveInAddBuffer(in, &h[i], sizeof h[i]), h[i].dwFlags);
    }
    // Unpreparing a header that is still queued, to print the error this gives.
    std::printf("unprepare queued: %u\n", waveInUnprepareHeader(in, &h[0], sizeof h[0]));
    std::printf("event before start: %s\n", waitText(WaitForSingleObject(ev, 0)));
    t0 = nowMs();
    std::printf("waveInStart=%u\n", waveInStart(in));
    // Six waits of up to 2 s each. After each wait, every header marked done is cleared and queued
    // again, so capture goes on across all six.
    for (int n = 0; n < 6; ++n) {
        DWORD w = WaitForSingleObject(ev, 2000);
        std::printf(" %.1f ms: %s flags:", nowMs() - t0, waitText(w));
        for (int i = 0; i < 4; ++i) {
            std::printf(" %lx/%lu", h[i].dwFlags, h[i].dwBytesRecorded);
            if (h[i].dwFlags & WHDR_DONE) {
                h[i].dwFlags &= ~WHDR_DONE;
                h[i].dwBytesRecorded = 0;
                waveInAddBuffer(in, &h[i], sizeof h[i]);
            }
        }
        std::printf("\n");
    }
    Sleep(20);
    t0 = nowMs();
    r = waveInReset(in);
    // Flags and recorded byte counts after reset show what reset returns for the buffers that were
    // still queued.
    std::printf("waveInReset=%u in %.1f ms; event: %s flags:", r, nowMs() - t0, waitText(WaitForSingleObject(ev, 0)));
    for (int i = 0; i < 4; ++i)
        std::printf(" %lx/%lu", h[i].dwFlags, h[i].dwBytesRecorded);
    std::printf("\n");
    for (int i = 0; i < 4; ++i)
        std::printf("unprepare %u ", waveInUnprepareHeader(in, &h[i], sizeof h[i]));
    r = waveInClose(in);
    // Waits up to 100 ms to see whether close signals the event.
    std::printf("\nwaveInClose=%u event: %s\n", r, waitText(WaitForSingleObject(ev, 100)));
    // Playback
    HWAVEOUT out{};
    t0 = nowMs();
    r = waveOutOpen(&out, WAVE_MAPPER, &f, (DWORD_PTR)ev, 0, CALLBACK_EVENT);
    std::printf("waveOutOpen=%u in %.1f ms; event after open: %s\n", r, nowMs() - t0,
                waitText(WaitForSingleObject(ev, 0)));
    // Two buffers of 2400 samples, all of value 1000, give 4800 bytes for each header.
    std::vector<std::vector<short>> pcm(2, std::vector<short>(2400, 1000));
    WAVEHDR o[2]{};
    for (int i = 0; i < 2; ++i) {
        o[i].lpData = (char*)pcm[i].data();
        o[i].dwBufferLength = 4800;
        o[i].dwFlags = WHDR_DONE;
        waveOutPrepareHeader(out, &o[i], sizeof o[i]);
    }
    t0 = nowMs();
    for (int i = 0; i < 2; ++i)
        std::printf("write %u flags %lx\n", waveOutWrite(out, &o[i], sizeof o[i]), o[i].dwFlags);
    // Unpreparing a buffer that has just been written and may still be playing, to print the
    // result.
    std::printf("unprepare while playing: %u\n", waveOutUnprepareHeader(out, &o[0], sizeof o[0]));
    // Two waits, to time each buffer's completion.
    for (int n = 0; n < 2; ++n) {
        DWORD w = WaitForSingleObject(ev, 2000);
        std::printf(" %.1f ms: %s flags %lx %lx\n", nowMs() - t0, waitText(w), o[0].dwFlags, o[1].dwFlags);
    }
    // pause, write, restart
    o[0].dwFlags &= ~WHDR_DONE;
    o[1].dwFlags &= ~WHDR_DONE;
    std::printf("pause %u\n", waveOutPause(out));
    t0 = nowMs();
    waveOutWrite(out, &o[0], sizeof o[0]);
    waveOutWrite(out, &o[1], sizeof o[1]);
    // A 500 ms wait while paused shows whether a paused device still signals.
    std::printf("paused 500 ms: %s\n", waitText(WaitForSingleObject(ev, 500)));
    // Restarts twice and prints both results, to show what a restart on a device that is already
    // running returns.
    std::printf("restart %u restart again %u\n", waveOutRestart(out), waveOutRestart(out));
    DWORD w = WaitForSingleObject(ev, 2000);
    std::printf(" %.1f ms after pause start: %s\n", nowMs() - t0, waitText(w));
    t0 = nowMs();
    // Resetting with a buffer possibly still queued; the flags printed afterwards show what reset
    // gives back.
    r = waveOutReset(out);
    std::printf("waveOutReset=%u in %.1f ms; flags %lx %lx event: %s\n", r, nowMs() - t0, o[0].dwFlags, o[1].dwFlags,
                waitText(WaitForSingleObject(ev, 0)));
    for (int i = 0; i < 2; ++i)
        std::printf("unprepare %u ", waveOutUnprepareHeader(out, &o[i], sizeof o[i]));
    r = waveOutClose(out);
    std::printf("\nwaveOutClose=%u event: %s\n", r, waitText(WaitForSingleObject(ev, 100)));
    // Writing on the handle after it was closed prints the error for a handle that is no longer
    // valid.
    std::printf("calls on closed handle: waveOutWrite=%u\n", waveOutWrite(out, &o[0], sizeof o[0]));
    return 0;
}
