#!/usr/bin/env bash
# Runs every test: a release build (unit, sound-server, tool and cross-build tests), an
# AddressSanitizer+UBSan debug build, and a ThreadSanitizer build of the threaded parts.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

echo "== release build"
scripts/build.sh build -DCMAKE_BUILD_TYPE=Release
ctest --test-dir build --output-on-failure

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DNATIVEAUDIO_SANITIZE=address -DNATIVEAUDIO_BUILD_BENCHMARKS=OFF
ctest --test-dir build-asan --output-on-failure -LE 'jvm|cross-build'

echo "== ThreadSanitizer build"
scripts/build.sh build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNATIVEAUDIO_SANITIZE=thread -DNATIVEAUDIO_BUILD_BENCHMARKS=OFF
ctest --test-dir build-tsan --output-on-failure -L threads
