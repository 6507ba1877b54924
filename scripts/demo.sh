#!/usr/bin/env bash
# The main job end to end: installs what is missing, builds everything, then runs the Java
# demo. It records a few seconds from the default microphone into an encoded file, showing
# the time and the level, plays the file back and tells what it did.
#
# Without a sound server (a server or CI machine), a private one stands in: its microphone
# plays a speech sample and what reaches its speaker is written to a WAV file.
set -euo pipefail
cd "$(dirname "$0")/.."

readonly SECONDS_TO_RECORD=4
readonly SPEECH=/usr/share/sounds/alsa/Front_Center.wav
# The speech sample is played this many times over, longer than the demo runs.
readonly SPEECH_REPEATS=40

scripts/install-deps.sh --demo
# The library, the jar and the demo only: no tests, no benchmarks.
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DNATIVEAUDIO_BUILD_TESTS=OFF -DNATIVEAUDIO_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target nativeaudio_demo_jar

out=build/demo
mkdir -p "$out"
encoded=$out/speech.enc

private_server=""
helpers=()
speaker_recorder=""

stop_helpers() {
    local pid
    for pid in "${helpers[@]}"; do
        kill -TERM "$pid" 2>/dev/null || true
    done
    for pid in "${helpers[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    helpers=()
}

cleanup() {
    stop_helpers
    if [[ -n $private_server ]]; then
        scripts/pulse-server.sh stop "$private_server"
        rm -rf "$private_server"
    fi
}
trap cleanup EXIT

if timeout 3 pactl info >/dev/null 2>&1; then
    echo "Using your sound server: speak into the default microphone."
else
    echo "No sound server answers; starting a private one for the demo."
    private_server=$(mktemp -d /tmp/nativeaudio-demo-XXXXXX)
    scripts/pulse-server.sh start "$private_server"
    export PULSE_SERVER="unix:$private_server/native"
    # Its microphone hears the speech sample over and over ...
    sox -D -V1 "$SPEECH" -r 16000 -c 1 -b 16 -e signed-integer -t raw "$out/microphone.raw" repeat "$SPEECH_REPEATS"
    paplay --raw --format=s16le --rate=16000 --channels=1 -d mic "$out/microphone.raw" &
    helpers+=($!)
    # ... and what its speaker plays is written to a WAV file.
    speaker_recorder=$out/speaker.wav
    parecord --file-format=wav --format=s16le --rate=16000 --channels=1 -d spk.monitor "$speaker_recorder" &
    helpers+=($!)
fi

java -jar build/java/nativeaudio-demo.jar "$encoded" "$SECONDS_TO_RECORD"

if [[ -n $speaker_recorder ]]; then
    stop_helpers
    echo "Speaker:  the private sound server's speaker was written to $speaker_recorder"
fi
