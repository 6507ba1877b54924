#!/usr/bin/env bash
# Cross-builds the Windows library with mingw-w64:
#   build-windows/x64/nativeaudio.dll  (64-bit, with the Wine test programs)
#   build-windows/x86/nativeaudio.dll  (32-bit; this machine cannot run 32-bit programs)
# scripts/build-windows.sh [x64|x86]... (both when none is named)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${NATIVEAUDIO_JOBS:-$(nproc)}
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(x64 x86)

for target in "${targets[@]}"; do
  case $target in
    x64) toolchain=mingw-w64-x86_64; tests=ON ;;
    x86) toolchain=mingw-w64-i686; tests=OFF ;;
    *) echo "unknown target $target (x64 or x86)" >&2; exit 2 ;;
  esac
  dir=$root/build-windows/$target
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/$toolchain.cmake" \
    -DNATIVEAUDIO_BUILD_TESTS=$tests -DNATIVEAUDIO_BUILD_BENCHMARKS=OFF >/dev/null
  cmake --build "$dir" -j"$jobs"
done
