#!/usr/bin/env bash
# Cross-builds the Linux library for 64-bit ARM (aarch64) with Debian's cross compiler, in
# build-arm64/: lib/libnativeaudio.so, which the jar of the native build then carries
# under native/linux-aarch64/, and the programs its tests run under qemu-aarch64 (the
# speechcodec tool, the codec digest program and the JNI test host). Only these targets are
# built; ctest --test-dir build-arm64 runs the tests. scripts/install-arm64-deps.sh installs
# what it needs.
# scripts/build-arm64.sh [CMAKE_BUILD_TYPE] (default Release)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${NATIVEAUDIO_JOBS:-$(nproc)}
dir=$root/build-arm64

cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE="${1:-Release}" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/aarch64-linux-gnu.cmake" \
  -DNATIVEAUDIO_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$dir" -j"$jobs" --target \
  nativeaudio speechcodec codec_digest codec_tests jnihost_tests jnihost_no_sound_system
