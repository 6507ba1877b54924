#!/usr/bin/env bash
# Builds the decoder fuzz target with libFuzzer, AddressSanitizer and UBSan, and runs it
# for a bounded time from the kept corpus: tests/codec/fuzz-decoder.sh [SECONDS]
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-20}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
clang++ -std=c++20 -g -O1 -ffp-contract=off -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$src" "$src"/codec/*.cpp "$src/tests/codec/DecodeFrameFuzz.cpp" -o "$work/fuzz"
cp -r "$src/tests/codec/decoder-corpus" "$work/corpus"
"$work/fuzz" -max_total_time="$seconds" -max_len=600 -print_final_stats=1 "$work/corpus" 2>&1 | grep "^stat::"
