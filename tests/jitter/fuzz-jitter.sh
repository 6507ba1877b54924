#!/usr/bin/env bash
# Builds the jitter buffer's put/pull fuzz target with libFuzzer, AddressSanitizer and UBSan,
# and runs it for a bounded time: tests/jitter/fuzz-jitter.sh [SECONDS]
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-20}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
clang++ -std=c++20 -g -O1 -ffp-contract=off -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$src" "$src"/codec/*.cpp "$src"/jitter/*.cpp "$src/tests/jitter/PutFuzz.cpp" -o "$work/fuzz"
mkdir "$work/corpus"
"$work/fuzz" -max_total_time="$seconds" -max_len=4000 -timeout=10 -print_final_stats=1 "$work/corpus" 2>&1 | grep "^stat::"
