#!/usr/bin/env bash
# Builds the play-path fuzz target with libFuzzer, AddressSanitizer and UBSan, and runs it
# for a bounded time from the kept corpus: tests/queues/fuzz-play-queue.sh [SECONDS]
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-20}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
platform=()
# The simulated device on the POSIX kernel services, without a sound system.
for name in BufferedCaptureStream BufferedPlaybackStream DeviceMemory posix/DeviceMemory posix/Event posix/File \
            simulated/SimulatedSound SoundBackend SoundError SoundStreams posix/SystemError Thread posix/Thread \
            Utf8Text WaveDevice nosound/NoSoundSystem; do
  platform+=("$src/platform/$name.cpp")
done
clang++ -std=c++20 -g -O1 -ffp-contract=off -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$src" -I"$src/tests/control" "$src"/codec/*.cpp "$src"/jitter/*.cpp "$src"/queues/*.cpp "$src"/control/*.cpp "$src"/devices/*.cpp \
  "${platform[@]}" \
  "$src/tests/queues/PlayQueueFuzz.cpp" -lpthread -o "$work/fuzz" 2>&1
cp -r "$src/tests/queues/play-queue-corpus" "$work/corpus"
"$work/fuzz" -max_total_time="$seconds" -max_len=2048 -print_final_stats=1 "$work/corpus" 2>&1 | grep "^stat::"
