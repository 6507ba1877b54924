#!/usr/bin/env bash
# What a live recording costs, through the Java API in a real JVM on a private sound
# server: the process's CPU time while Java records to memory and polls every 20 ms,
# against the same polling while idle (the target is under 1 % of one core), and the
# time from RecordBuffer to the first block. Prints the figures; not a test.
#
#   scripts/live-cost.sh [SECONDS] [BUILD_DIR]    (defaults: 30, build)
#
# NATIVEAUDIO_SOUND_SERVER=pipewire measures on the private PipeWire server instead.
# On PulseAudio, another client that keeps the microphone at 10 ms of latency makes the
# server send a packet every few milliseconds; NATIVEAUDIO_KEEP_RUNNING_MS=45 measures
# with that client at 45 ms instead (see scripts/pulse-server.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
build=${2:-build}
trials=${LIVE_COST_TRIALS:-10}
jar="$build/java/nativeaudio.jar"
[[ -f $jar ]] || { echo "live-cost: $jar is missing; build first" >&2; exit 2; }

case ${NATIVEAUDIO_SOUND_SERVER:-pulseaudio} in
    pipewire) script=scripts/pipewire-server.sh ;;
    *) script=scripts/pulse-server.sh ;;
esac
server_dir=/tmp/nativeaudio-livecost-$(id -u)
trap '"$script" stop "$server_dir" || true' EXIT
"$script" start "$server_dir"
export PULSE_SERVER=unix:$server_dir/native

java -cp "$jar" scripts/live-cost/LiveCost.java "$seconds" "$trials"
