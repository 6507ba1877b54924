#!/usr/bin/env bash
# Builds the codec with GCC and Clang at several optimisation levels and -march=native,
# and checks that every build, on each of its code paths, encodes and decodes the test
# signals to the same bits.
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

variants=(
  "g++ -O0" "g++ -O2" "g++ -O3 -march=native"
  "clang++ -O0" "clang++ -O2" "clang++ -O3 -march=native"
)
reference=""
status=0
for variant in "${variants[@]}"; do
  read -r compiler flags <<<"$variant"
  if ! command -v "$compiler" >/dev/null; then
    echo "missing compiler: $compiler" >&2
    exit 1
  fi
  exe="$work/digest-${compiler}${flags// /}"
  # Same floating-point flags as the library build.
  "$compiler" -std=c++20 $flags -ffp-contract=off -fno-fast-math -I"$src" -I"$src/tests/codec" \
    "$src"/codec/*.cpp "$src/tests/codec/CodecDigestMain.cpp" -o "$exe"
  for path in avx2 portable; do
    out=$(NATIVEAUDIO_CODEC_PATH=$path "$exe")
    if [ -z "$reference" ]; then
      reference=$out
      echo "$variant, $path path: reference"
    elif [ "$out" == "$reference" ]; then
      echo "$variant, $path path: identical"
    else
      echo "$variant, $path path: DIFFERENT"
      diff <(echo "$reference") <(echo "$out") || true
      status=1
    fi
  done
done
exit $status
