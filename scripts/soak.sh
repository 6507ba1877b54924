#!/usr/bin/env bash
# Soak test: records into an encoded file and plays it back, cycle after cycle, for
# SECONDS on a private sound server, through the Java API in a real JVM, while the
# microphone hears pink noise. Prints per cycle the audio written against the wall
# clock (drift, lost blocks) and the resident memory; exits nonzero on drift, loss,
# an error or memory growth.
#
#   scripts/soak.sh SECONDS [BUILD_DIR]     (BUILD_DIR default: build)
#
# NATIVEAUDIO_SOUND_SERVER=pipewire runs it on the private PipeWire server instead.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:?usage: soak.sh SECONDS [BUILD_DIR]}
build=${2:-build}
jar="$build/java/nativeaudio.jar"
[[ -f $jar ]] || { echo "soak: $jar is missing; build first" >&2; exit 2; }

case ${NATIVEAUDIO_SOUND_SERVER:-pulseaudio} in
    pipewire) script=scripts/pipewire-server.sh ;;
    *) script=scripts/pulse-server.sh ;;
esac
work=$(mktemp -d)
# A server of this run's own: another soak's server is never reused or stopped.
server_dir=$work/server
feeder=""
cleanup() {
    [[ -n $feeder ]] && kill -- "-$feeder" 2>/dev/null || true
    "$script" stop "$server_dir" || true
    rm -rf "$work"
}
trap cleanup EXIT

"$script" start "$server_dir"
export PULSE_SERVER=unix:$server_dir/native

# The microphone: pink noise, as long as the soak runs.
setsid bash -c 'sox -q -n -t raw -r 16000 -e signed -b 16 -c 1 - synth "$1" pinknoise vol 0.3 |
    pacat --playback --device=mic --raw --format=s16le --rate=16000 --channels=1' _ "$((${seconds%.*} + 120))" \
    </dev/null >/dev/null 2>&1 &
feeder=$!

# A fixed heap, touched up front, so resident memory shows the library, not the heap growing.
java -Xms64m -Xmx64m -XX:+AlwaysPreTouch -XX:+UseSerialGC -cp "$jar" scripts/soak/Soak.java "$seconds" "$work"
