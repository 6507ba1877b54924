#!/usr/bin/env bash
# Builds the codec for 64-bit Windows with mingw-w64, runs it under Wine and checks that it
# encodes and decodes the test signals to the same bits as the native build; also checks
# that the 32-bit Windows build (SSE2 arithmetic) compiles, since it cannot run here.
# Usage: check-codec-windows.sh WORKDIR NATIVE_DIGEST_PROGRAM
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
work=${1:?usage: check-codec-windows.sh WORKDIR NATIVE_DIGEST_PROGRAM}
native=${2:?usage: check-codec-windows.sh WORKDIR NATIVE_DIGEST_PROGRAM}
mkdir -p "$work"

sources=("$src"/codec/*.cpp "$src/tests/codec/CodecDigestMain.cpp")
flags=(-std=c++20 -O2 -ffp-contract=off -fno-fast-math -static -I"$src" -I"$src/tests/codec")
x86_64-w64-mingw32-g++-posix "${flags[@]}" "${sources[@]}" -o "$work/codec-digest-x64.exe"
i686-w64-mingw32-g++-posix "${flags[@]}" -msse2 -mfpmath=sse "${sources[@]}" -o "$work/codec-digest-x86.exe"
echo "32-bit Windows build compiles (not run: this machine runs no 32-bit programs)"

expected=$("$native")
status=0
for path in avx2 portable; do
  actual=$(NATIVEAUDIO_CODEC_PATH=$path WINEPREFIX="$work/wineprefix" WINEDEBUG=-all \
    /usr/lib/wine/wine64 "$work/codec-digest-x64.exe" | tr -d '\r')
  if [ "$actual" == "$expected" ]; then
    echo "64-bit Windows build under Wine, $path path: identical"
  else
    echo "64-bit Windows build under Wine, $path path: DIFFERENT"
    diff <(echo "$expected") <(echo "$actual") || true
    status=1
  fi
done
exit $status
