#!/usr/bin/env bash
# What a live recording costs, through the Java API in a real JVM on a private sound
# server: the process's CPU time while Java records to memory and polls every 20 ms,
# against the same polling while idle (the target is under 1 % of one core), and the
# time from RecordBuffer to the first block; then the sound server's CPU time while Java
# plays from memory for as long. Prints the figures; not a test.
#
#   scripts/live-cost.sh [SECONDS] [BUILD_DIR]    (defaults: 30, build)
#
# NATIVEAUDIO_SOUND_SERVER=pipewire measures on the private PipeWire server instead.
# On PulseAudio, another client that keeps the microphone at 10 ms of latency makes the
# server send a packet every few milliseconds; NATIVEAUDIO_KEEP_RUNNING_MS=45 measures
# with that client at 45 ms instead (see scripts/pulse-server.sh).
# NATIVEAUDIO_SERVER_DEVICES passes device options to the server script, e.g.
# "--rate 48000 --channels 2" for a desktop's devices, which the server converts for the
# library. The server's own CPU time (all its processes) is printed as well. The server
# lives in NATIVEAUDIO_LIVECOST_DIR (default /tmp/nativeaudio-livecost-$UID).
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
server_dir=${NATIVEAUDIO_LIVECOST_DIR:-/tmp/nativeaudio-livecost-$(id -u)}
trap '"$script" stop "$server_dir" || true' EXIT
# shellcheck disable=SC2086 # the options are words
"$script" start "$server_dir" ${NATIVEAUDIO_SERVER_DEVICES:-}
export PULSE_SERVER=unix:$server_dir/native
server_pids=$(cat "$server_dir"/pid* | paste -sd, -)

java -Dlivecost.clockTicks="$(getconf CLK_TCK)" -cp "$jar" scripts/live-cost/LiveCost.java "$seconds" "$trials" \
    "$server_pids"
