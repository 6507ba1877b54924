#!/usr/bin/env bash
# Builds the fuzz target for the speechcodec tool's encoded-file input with libFuzzer,
# AddressSanitizer and UBSan, and runs it for a bounded time from the kept corpus:
# tests/tools/fuzz-encoded-input.sh [SECONDS]
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-20}
work=$(mktemp -d)
trap 'rm -rf "$work" /tmp/speechcodec-fuzz-*' EXIT
tool=()
for file in "$src"/tools/speechcodec/*.cpp; do
  # The fuzz target links libsndfile itself instead of loading it.
  [[ $(basename "$file") == main.cpp || $(basename "$file") == SndfileLoader.cpp ]] || tool+=("$file")
done
clang++ -std=c++20 -g -O1 -ffp-contract=off -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$src" -I"$src/include" "$src"/codec/*.cpp "$src"/jitter/*.cpp "$src"/capi/*.cpp "${tool[@]}" "$src/tests/tools/EncodedInputFuzz.cpp" \
  $(pkg-config --cflags --libs sndfile samplerate) -o "$work/fuzz" 2>&1
cp -r "$src/tests/tools/encoded-input-corpus" "$work/corpus"
# The tool's messages go to the closed standard output and error.
"$work/fuzz" -max_total_time="$seconds" -max_len=4096 -close_fd_mask=3 -print_final_stats=1 "$work/corpus" 2>&1 | grep "^stat::"
