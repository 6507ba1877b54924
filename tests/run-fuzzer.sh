#!/usr/bin/env bash
# Builds a libFuzzer target with AddressSanitizer and UBSan from the given sources and runs
# it for a bounded time, from a copy of a kept corpus when one is named:
#   tests/run-fuzzer.sh SECONDS MAX_LEN CORPUS|- FUZZ_SOURCE FOLDER...
# Each FOLDER (relative to the source tree) adds its .cpp files to the target.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
seconds=$1 max_len=$2 corpus=$3 target=$4
shift 4
sources=()
for folder in "$@"; do
  sources+=("$src/$folder"/*.cpp)
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
clang++ -std=c++20 -g -O1 -ffp-contract=off -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$src" "${sources[@]}" "$src/$target" -o "$work/fuzz"
if [ "$corpus" = - ]; then
  mkdir "$work/corpus"
else
  cp -r "$src/$corpus" "$work/corpus"
fi
"$work/fuzz" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -print_final_stats=1 "$work/corpus" 2>&1 |
  grep "^stat::"
