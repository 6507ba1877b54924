#!/usr/bin/env bash
# Where the milliseconds go, on a private PulseAudio server (scripts/pulse-server.sh), with
# clicks as timestamps on the sound itself: sound_probe plays a click every second into
# the microphone sink and records the speaker's monitor, and tells when each stream started
# on the monotonic clock; LatencyBench.java notes on the same clock when Java got or gave
# each frame. Prints min, median and max over 20 or more of each:
#   start call -> first block delivered
#   sound into the microphone -> its frames in Java (SpeechRecorder)
#   frame handed to the player -> its sound on the speaker (SpeechPlayer; LivePlayer, frames
#     offered in real time)
#   the loop microphone -> encoder -> decoder -> speaker (recorder's frames into a
#     SpeechPlayer; into a LivePlayer)
# Usage: bench/latency.sh [BUILD_DIR]   (a release build with tests, for build/bin/sound_probe)
# NATIVEAUDIO_LATENCY_KEEP=1 keeps the recordings and times (its folder is printed).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
jar=$build/java/nativeaudio.jar
probe=$build/bin/sound_probe
for file in "$jar" "$probe"; do
  [[ -e $file ]] || { echo "latency: $file is missing: build with -DNATIVEAUDIO_BUILD_TESTS=ON first" >&2; exit 1; }
done
work=$(mktemp -d /tmp/na-latency-XXXXXX)
server=$work/pulse
cleanup() {
  "$root/scripts/pulse-server.sh" stop "$server" || true
  [[ -n ${NATIVEAUDIO_LATENCY_KEEP:-} ]] || rm -rf "$work"
}
trap cleanup EXIT
"$root/scripts/pulse-server.sh" start "$server"
export PULSE_SERVER=unix:$server/native

seconds=${NATIVEAUDIO_LATENCY_SECONDS:-26}
bench() { java -Dnativeaudio.extract.dir="$work" -cp "$jar" "$root/bench/LatencyBench.java" "$@"; }
probe_run() {  # probe_run SOUND.raw OUT_PREFIX: plays SOUND into mic, records spk.monitor
  "$probe" --play "$1" --play-server "$PULSE_SERVER" --play-device mic --record "$2.raw" \
    --record-server "$PULSE_SERVER" --record-device spk.monitor --seconds $((seconds + 6)) >"$2.txt"
}
bench clicks "$work/clicks.raw" $((seconds + 3))
head -c $(((seconds + 3) * 32000)) /dev/zero >"$work/silence.raw"

[[ -z ${NATIVEAUDIO_LATENCY_KEEP:-} ]] || echo "keeping $work"
echo "== latency on a private PulseAudio server (16 kHz mono null sinks), $(date -u +%FT%TZ)"
bench start 20

probe_run "$work/clicks.raw" "$work/capture" &
probe_pid=$!
sleep 0.5
bench capture "$seconds" "$work"
wait "$probe_pid"
bench report capture "$work" "$work/capture.txt" "$work/capture.raw" "$work/clicks.raw"

probe_run "$work/silence.raw" "$work/playback" &
probe_pid=$!
sleep 0.5
bench playback "$work/clicks.raw" "$work"
wait "$probe_pid"
bench report playback "$work" "$work/playback.txt" "$work/playback.raw" "$work/clicks.raw"

probe_run "$work/clicks.raw" "$work/loop" &
probe_pid=$!
sleep 0.5
bench loop "$seconds"
wait "$probe_pid"
bench report loop "$work" "$work/loop.txt" "$work/loop.raw" "$work/clicks.raw"

probe_run "$work/silence.raw" "$work/live-playback" &
probe_pid=$!
sleep 0.5
bench live-playback "$work/clicks.raw" "$work"
wait "$probe_pid"
bench report live-playback "$work" "$work/live-playback.txt" "$work/live-playback.raw" "$work/clicks.raw"

probe_run "$work/clicks.raw" "$work/live-loop" &
probe_pid=$!
sleep 0.5
bench live-loop "$seconds"
wait "$probe_pid"
bench report live-loop "$work" "$work/live-loop.txt" "$work/live-loop.raw" "$work/clicks.raw"
