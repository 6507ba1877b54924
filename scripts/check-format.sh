#!/usr/bin/env bash
# Checks that every C and C++ file of the tree follows .clang-format; with --fix,
# formats them. The generated codec tables are left as the generator writes them.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h' | grep -v '^codec/PrecomputedTables\.cpp$')
if [ "${1:-}" = --fix ]; then
  clang-format -i "${files[@]}"
else
  clang-format --dry-run --Werror "${files[@]}"
fi
