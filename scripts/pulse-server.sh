#!/usr/bin/env bash
# Runs a private PulseAudio server without sound hardware, for the tests.
#
#   pulse-server.sh start [DIR] [--rate HZ] [--channels N] [--format F]
#                                 start it (if not running) and wait until it answers
#   pulse-server.sh stop  [DIR]   stop it and leave no process behind
#   pulse-server.sh env   [DIR]   print the PULSE_SERVER setting for its clients
#
# DIR (default /tmp/nativeaudio-pulse-$UID) holds the server's socket, PID,
# configuration, home and log. The server has two null sinks, by default at
# 16 kHz mono s16le, the library's own format, so nothing is converted; a
# desktop-like rig runs them at another rate, channel count or sample format
# (e.g. --rate 48000 --channels 2, or --format float32le), and the server
# converts for its 16 kHz mono clients:
# "mic", whose monitor is the default source (play into it to feed a
# capture), and "spk", the default sink (record spk.monitor to hear playback).
# Their descriptions are their names, so that clients that list devices by
# description (Wine's WinMM: "mic", "Monitor of spk") tell them apart.
set -euo pipefail

readonly ANSWER_TRIES=100        # x 0.1 s: how long start waits for the server
readonly STOP_TRIES=50           # x 0.1 s: how long stop waits before SIGKILL
readonly PINNED="source_dont_move=true sink_dont_move=true"
# An idle null sink renders up to 2 s ahead, so a stream that connects to it
# waits that long for its first sound. A low-latency listener on each monitor
# (a loopback into the unheard "drain" sink) keeps mic and spk running at a
# few milliseconds of latency, as a sound card in use is (NATIVEAUDIO_KEEP_RUNNING_MS,
# default 10, sets that latency).
readonly KEEP_RUNNING_MS=${NATIVEAUDIO_KEEP_RUNNING_MS:-10}
readonly SETTLED_USEC=50000      # latency of mic and spk once the loopbacks took hold

command=${1:-}
shift || true
dir=/tmp/nativeaudio-pulse-$(id -u)
if [[ $# -gt 0 && $1 != --* ]]; then
    dir=$1
    shift
fi
rate=16000
channels=1
sample_format=s16le
while [[ $# -gt 0 ]]; do
    case $1 in
        --rate) rate=${2:?}; shift 2 ;;
        --channels) channels=${2:?}; shift 2 ;;
        --format) sample_format=${2:?}; shift 2 ;;
        *) echo "pulse-server: unknown option $1" >&2; exit 2 ;;
    esac
done
case $channels in
    1) channel_map=mono ;;
    2) channel_map=front-left,front-right ;;
    *) echo "pulse-server: --channels takes 1 or 2" >&2; exit 2 ;;
esac
readonly FORMAT="format=$sample_format rate=$rate channels=$channels channel_map=$channel_map"
socket="$dir/native"
pidfile="$dir/pid"

server_env() { echo "PULSE_SERVER=unix:$socket"; }

answers() { PULSE_SERVER="unix:$socket" timeout 2 pactl info >/dev/null 2>&1; }

# True once mic and spk run at the loopbacks' low latency.
settled() {
    PULSE_SERVER="unix:$socket" timeout 2 pactl list sinks 2>/dev/null | awk -v limit="$SETTLED_USEC" '
        /^[[:space:]]*Name: (mic|spk)$/ { watched = 1; next }
        /^[[:space:]]*Name: / { watched = 0 }
        watched && /^[[:space:]]*Latency: / { if ($2 + 0 <= limit) low++; watched = 0 }
        END { exit low == 2 ? 0 : 1 }'
}

running_pid() {
    local pid
    [[ -f $pidfile ]] || return 1
    pid=$(<"$pidfile")
    [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null && echo "$pid"
}

config() {
    cat <<CONFIG
load-module module-native-protocol-unix auth-anonymous=1 socket=$socket
load-module module-null-sink sink_name=mic sink_properties=device.description=mic $FORMAT norewinds=1
load-module module-null-sink sink_name=spk sink_properties=device.description=spk $FORMAT norewinds=1
load-module module-null-sink sink_name=drain $FORMAT
load-module module-loopback source=mic.monitor sink=drain latency_msec=$KEEP_RUNNING_MS $PINNED
load-module module-loopback source=spk.monitor sink=drain latency_msec=$KEEP_RUNNING_MS $PINNED
set-default-source mic.monitor
set-default-sink spk
CONFIG
}

# True when the running server was started with this configuration (rate,
# channels and format included).
configured() { [[ -f $dir/server.pa && "$(<"$dir/server.pa")" == "$(config)" ]]; }

start() {
    if running_pid >/dev/null && configured && answers && settled; then
        return 0
    fi
    stop
    mkdir -p "$dir/home" "$dir/runtime"
    chmod 700 "$dir" "$dir/runtime"
    rm -f "$socket"
    config >"$dir/server.pa"
    HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" setsid pulseaudio -n -F "$dir/server.pa" \
        --daemonize=no --exit-idle-time=-1 --system=false --disable-shm=yes \
        --log-target="file:$dir/server.log" </dev/null >/dev/null 2>&1 &
    echo $! >"$pidfile"
    for ((i = 0; i < ANSWER_TRIES; i++)); do
        if answers && settled; then
            return 0
        fi
        if ! running_pid >/dev/null; then
            break
        fi
        sleep 0.1
    done
    echo "pulse-server: the server did not come up; its log:" >&2
    cat "$dir/server.log" >&2 2>/dev/null || true
    stop
    return 1
}

stop() {
    local pid
    if pid=$(running_pid); then
        kill -TERM "$pid" 2>/dev/null || true
        for ((i = 0; i < STOP_TRIES; i++)); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$pid" 2>/dev/null || true
    fi
    rm -f "$pidfile" "$socket"
}

case $command in
    start) start ;;
    stop) stop ;;
    env) server_env ;;
    *)
        echo "usage: $0 start|stop|env [DIR] [--rate HZ] [--channels 1|2] [--format s16le|float32le]" >&2
        exit 2
        ;;
esac
