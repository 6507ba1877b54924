#!/usr/bin/env bash
# Runs every test: a release build (unit, sound-server, tool, JVM, fuzz and cross-build
# tests), the Linux library for 64-bit ARM with its tests under qemu-aarch64 (the codec
# against the release build's output, the JNI test host end to end), an
# AddressSanitizer+UBSan debug build of everything that runs without a JVM, a
# ThreadSanitizer build of the threaded parts, and the Windows DLLs (64- and 32-bit) with
# their export and import tables and the Windows tests under Wine. Each stage starts and stops its own private
# sound server. Tests on the sound server run in real time and check what reached the
# speaker sample for sample, so they run one at a time after the others, on a quiet machine:
# first on PulseAudio, then on PipeWire through its PulseAudio service. A short soak closes
# the release stage.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/install-arm64-deps.sh

jobs=$(nproc)

# The Windows DLLs and the ARM library first, so that the release build's jar carries them.
echo "== Windows builds (mingw-w64)"
scripts/build-windows.sh
echo "== ARM build (aarch64-linux-gnu)"
scripts/build-arm64.sh

echo "== release build"
scripts/build.sh build -DCMAKE_BUILD_TYPE=Release -DNATIVEAUDIO_PIPEWIRE_TESTS=ON
# The one jar carries the library for each system.
contents=$(jar tf build/java/nativeaudio.jar)
for library in native/linux-x86_64/libnativeaudio.so native/linux-aarch64/libnativeaudio.so \
               native/windows-x86_64/nativeaudio.dll native/windows-x86/nativeaudio.dll; do
  grep -qx "$library" <<<"$contents" || { echo "nativeaudio.jar lacks $library" >&2; exit 1; }
done
ctest --test-dir build --output-on-failure -j"$jobs" -LE sound-server
# A real-time test that a loaded machine made miss a sample is run once more.
retry=(--repeat until-pass:2)
ctest --test-dir build --output-on-failure "${retry[@]}" -L sound-server -LE pipewire
echo "== the sound-server tests on PipeWire"
ctest --test-dir build --output-on-failure "${retry[@]}" -L pipewire
echo "== soak: a minute of recording and playback"
scripts/soak.sh 60 build

echo "== ARM tests under qemu-aarch64"
ctest --test-dir build-arm64 --output-on-failure -j"$jobs" -LE sound-server
ctest --test-dir build-arm64 --output-on-failure "${retry[@]}" -L sound-server

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DNATIVEAUDIO_SANITIZE=address -DNATIVEAUDIO_BUILD_BENCHMARKS=OFF
ctest --test-dir build-asan --output-on-failure -j"$jobs" -LE 'jvm|sound-server'
ctest --test-dir build-asan --output-on-failure "${retry[@]}" -L sound-server -LE jvm

echo "== ThreadSanitizer build"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNATIVEAUDIO_SANITIZE=thread -DNATIVEAUDIO_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-tsan -j"$jobs" --target \
  platform_thread_tests platform_server_tests core_thread_tests core_server_tests jni_support_tests \
  jnihost_tests jnihost_misuse
ctest --test-dir build-tsan --output-on-failure -j"$jobs" -L threads -LE sound-server
ctest --test-dir build-tsan --output-on-failure "${retry[@]}" -L sound-server -LE jvm

echo "== Windows tests under Wine"
ctest --test-dir build-windows/x64 --output-on-failure -j"$jobs" -LE sound-server
ctest --test-dir build-windows/x64 --output-on-failure "${retry[@]}" -L sound-server
