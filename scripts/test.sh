#!/usr/bin/env bash
# Runs every test: a release build (unit, sound-server, tool, JVM, fuzz and cross-build
# tests), the Linux library for 64-bit ARM with its tests under qemu-aarch64 (the codec
# against the release build's output, the JNI test host end to end), an
# AddressSanitizer+UBSan debug build of everything that runs without a JVM, a
# ThreadSanitizer build of the threaded parts, and the Windows DLLs (64- and 32-bit) with
# their export and import tables and the Windows tests under Wine. Each stage starts and stops its own private
# sound server. Tests on the sound server run in real time and check what reached the
# speaker sample for sample, so they run one at a time after the others, on a quiet machine:
# first on PulseAudio, then on ALSA (through ALSA's PulseAudio plugin), then speech between
# two JVMs over a network the tests make in network namespaces (label network, which needs
# root), then on PipeWire through its PulseAudio service, then a recording and
# a playback on servers whose devices run at 48 and 44.1 kHz in stereo. A short soak closes
# the release stage. First of all, the sources are checked against .clang-format.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/install-arm64-deps.sh

jobs=$(nproc)

# Runs ctest on real-time tests. A test that fails runs once more, alone, only to tell in
# the log whether it fails every time or only under load; the stage fails either way, since
# a test that needs a second try is a fault to find, not a pass.
ctest_realtime() {
  local status=0
  ctest "$@" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "== failed tests, run once more alone to tell a steady fault from a timing one:"
    ctest "$@" --rerun-failed -j1 || true
  fi
  return "$status"
}

echo "== source format (.clang-format)"
scripts/check-format.sh

# The Windows DLLs and the ARM library first, so that the release build's jar carries them.
echo "== Windows builds (mingw-w64)"
scripts/build-windows.sh
echo "== ARM build (aarch64-linux-gnu)"
scripts/build-arm64.sh

echo "== release build"
# The demo may have configured this tree without tests and benchmarks.
scripts/build.sh build -DCMAKE_BUILD_TYPE=Release -DNATIVEAUDIO_PIPEWIRE_TESTS=ON -DNATIVEAUDIO_BUILD_TESTS=ON \
  -DNATIVEAUDIO_BUILD_BENCHMARKS=ON
# The one jar carries the library for each system.
contents=$(jar tf build/java/nativeaudio.jar)
for library in native/linux-x86_64/libnativeaudio.so native/linux-aarch64/libnativeaudio.so \
               native/windows-x86_64/nativeaudio.dll native/windows-x86/nativeaudio.dll; do
  grep -qx "$library" <<<"$contents" || { echo "nativeaudio.jar lacks $library" >&2; exit 1; }
done
ctest --test-dir build --output-on-failure -j"$jobs" -LE 'sound-server|network'
echo "== the codec's C library: installed, and the C example built against it (pkg-config, find_package)"
examples/c/build-against-install.sh build
ctest_realtime --test-dir build --output-on-failure -L sound-server -LE 'pipewire|server-rates|alsa|network'
echo "== the ALSA backend, forced, through ALSA's PulseAudio plugin to the same server"
ctest_realtime --test-dir build --output-on-failure -L alsa
echo "== speech between two JVMs over a network of the tests' own (namespaces, relay, nftables)"
ctest_realtime --test-dir build --output-on-failure -L network
echo "== the sound-server tests on PipeWire"
ctest_realtime --test-dir build --output-on-failure -L pipewire -LE server-rates
echo "== recording and playback on desktop-like servers (48 kHz stereo, 44.1 kHz stereo float; PulseAudio, PipeWire)"
ctest_realtime --test-dir build --output-on-failure -L server-rates
echo "== soak: a minute of recording and playback"
scripts/soak.sh 60 build

echo "== ARM tests under qemu-aarch64"
ctest --test-dir build-arm64 --output-on-failure -j"$jobs" -LE sound-server
ctest_realtime --test-dir build-arm64 --output-on-failure -L sound-server -LE alsa

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DNATIVEAUDIO_SANITIZE=address -DNATIVEAUDIO_BUILD_BENCHMARKS=OFF
ctest --test-dir build-asan --output-on-failure -j"$jobs" -LE 'jvm|sound-server'
ctest_realtime --test-dir build-asan --output-on-failure -L sound-server -LE 'jvm|alsa'

echo "== ThreadSanitizer build"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNATIVEAUDIO_SANITIZE=thread -DNATIVEAUDIO_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-tsan -j"$jobs" --target \
  platform_thread_tests platform_server_tests core_thread_tests core_server_tests jni_support_tests \
  jnihost_tests jnihost_misuse
ctest --test-dir build-tsan --output-on-failure -j"$jobs" -L threads -LE sound-server
ctest_realtime --test-dir build-tsan --output-on-failure -L sound-server -LE 'jvm|alsa'

echo "== Windows tests under Wine"
ctest --test-dir build-windows/x64 --output-on-failure -j"$jobs" -LE sound-server
ctest_realtime --test-dir build-windows/x64 --output-on-failure -L sound-server
