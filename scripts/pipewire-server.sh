#!/usr/bin/env bash
# Runs a private PipeWire server without sound hardware, for the tests: the
# same contract as pulse-server.sh, served by PipeWire's PulseAudio service.
#
#   pipewire-server.sh start [DIR] [--rate HZ] [--channels N] [--format F] [--min-quantum-ms MS]
#                                    start it (if not running) and wait until it answers
#   pipewire-server.sh stop  [DIR]   stop it and leave no process behind
#   pipewire-server.sh env   [DIR]   print the PULSE_SERVER setting for its clients
#
# DIR (default /tmp/nativeaudio-pipewire-$UID) holds the PulseAudio socket
# DIR/native, the PID of the PulseAudio service (DIR/pid, the process that
# clients talk to), configuration, home and logs. Three processes run:
# pipewire (the graph), pipewire-pulse (the PulseAudio protocol) and
# wireplumber (links streams to the default devices), none of them on D-Bus.
#
# Devices as on the PulseAudio rig: "mic", a null sink to play into to feed a
# capture, and "spk", the default sink (record spk.monitor to hear playback).
# The default source "mic-in" is remapped from mic's monitor: a capture
# stream that starts corked directly on a sink monitor is handed one cycle of
# zeros first. By default the devices are 16 kHz mono s16le and the whole
# graph runs at 16 kHz and allows no other rate, so nothing is converted; a
# desktop-like rig runs devices and graph at another rate, channel count or
# sample format (the same options as pulse-server.sh), and the graph converts
# for its 16 kHz mono clients. A quantum of at least 32 ms keeps a loaded
# two-core machine free of underruns; --min-quantum-ms lowers that floor, so
# that the node latency a client asks for shows unclamped.
set -euo pipefail

readonly ANSWER_TRIES=100        # x 0.1 s: how long start waits for the server
readonly STOP_TRIES=50           # x 0.1 s: how long stop waits before SIGKILL
readonly QUANTUM_MS=32

command=${1:-}
shift || true
dir=/tmp/nativeaudio-pipewire-$(id -u)
if [[ $# -gt 0 && $1 != --* ]]; then
    dir=$1
    shift
fi
rate=16000
channels=1
sample_format=s16le
min_quantum_ms=$QUANTUM_MS
while [[ $# -gt 0 ]]; do
    case $1 in
        --rate) rate=${2:?}; shift 2 ;;
        --channels) channels=${2:?}; shift 2 ;;
        --format) sample_format=${2:?}; shift 2 ;;
        --min-quantum-ms) min_quantum_ms=${2:?}; shift 2 ;;
        *) echo "pipewire-server: unknown option $1" >&2; exit 2 ;;
    esac
done
case $channels in
    1) channel_map=mono positions="MONO" ;;
    2) channel_map=front-left,front-right positions="FL FR" ;;
    *) echo "pipewire-server: --channels takes 1 or 2" >&2; exit 2 ;;
esac
readonly RATE=$rate
readonly QUANTUM=$((RATE * QUANTUM_MS / 1000))
readonly MIN_QUANTUM=$((RATE * min_quantum_ms / 1000))
readonly FORMAT="format=$sample_format rate=$RATE channels=$channels channel_map=$channel_map"
socket="$dir/native"
pidfile="$dir/pid"                 # pipewire-pulse
graph_pidfile="$dir/pid-graph"     # pipewire
session_pidfile="$dir/pid-session" # wireplumber

server_env() { echo "PULSE_SERVER=unix:$socket"; }

# True once the service answers and the defaults are in place.
answers() {
    local info
    info=$(PULSE_SERVER="unix:$socket" timeout 2 pactl info 2>/dev/null) || return 1
    grep -q '^Default Sink: spk$' <<<"$info" && grep -q '^Default Source: mic-in$' <<<"$info"
}

pid_of() {
    local pid
    [[ -f $1 ]] || return 1
    pid=$(<"$1")
    [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null && echo "$pid"
}

all_running() {
    pid_of "$pidfile" >/dev/null && pid_of "$graph_pidfile" >/dev/null && pid_of "$session_pidfile" >/dev/null
}

# True when the running server was started with these devices.
configured() { [[ -f $dir/format && "$(<"$dir/format")" == "$FORMAT min-quantum=$MIN_QUANTUM" ]]; }

write_config() {
    mkdir -p "$dir/config/wireplumber/main.lua.d"
    cat >"$dir/config/graph.conf" <<CONFIG
context.properties = {
    core.daemon = true
    core.name = pipewire-0
    link.max-buffers = 16
    default.clock.rate = $RATE
    default.clock.allowed-rates = [ $RATE ]
    default.clock.quantum = $QUANTUM
    default.clock.min-quantum = $MIN_QUANTUM
    default.clock.max-quantum = $((4 * QUANTUM))
    support.dbus = false
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.* = support/libspa-support
}
context.modules = [
    # Real-time scheduling where the user may have it (as PulseAudio takes it),
    # so that a loaded machine does not make the graph miss its cycles.
    { name = libpipewire-module-rt args = { nice.level = -11 } flags = [ ifexists nofail ] }
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-spa-node-factory }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-access }
    { name = libpipewire-module-link-factory }
    { name = libpipewire-module-session-manager }
]
context.objects = [
    { factory = spa-node-factory
        args = {
            factory.name = support.node.driver
            node.name = Dummy-Driver
            node.group = pipewire.dummy
            priority.driver = 20000
        }
    }
    { factory = spa-node-factory
        args = {
            factory.name = support.node.driver
            node.name = Freewheel-Driver
            priority.driver = 19000
            node.group = pipewire.freewheel
            node.freewheel = true
        }
    }
]
CONFIG
    cat >"$dir/config/pulse.conf" <<CONFIG
context.properties = {
    support.dbus = false
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.* = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-rt args = { nice.level = -11 } flags = [ ifexists nofail ] }
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-protocol-pulse }
]
pulse.properties = {
    server.address = [ "unix:$socket" ]
    pulse.min.quantum = $MIN_QUANTUM/$RATE
    pulse.default.format = S16
    pulse.default.position = [ $positions ]
}
pulse.cmd = [
    { cmd = "load-module" args = "module-null-sink sink_name=mic $FORMAT" }
    { cmd = "load-module" args = "module-null-sink sink_name=spk $FORMAT" }
    { cmd = "load-module" args = "module-remap-source source_name=mic-in master=mic.monitor $FORMAT" }
]
CONFIG
    # The session manager without device monitors, Bluetooth or the flatpak
    # portal: nothing that needs D-Bus or hardware.
    cat >"$dir/config/wireplumber/wireplumber.conf" <<'CONFIG'
context.properties = {
    log.level = 2
    wireplumber.script-engine = lua-scripting
    support.dbus = false
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.* = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-client-device }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-session-manager }
]
wireplumber.components = [
    { name = libwireplumber-module-lua-scripting, type = module }
    { name = main.lua, type = config/lua }
    { name = policy.lua, type = config/lua }
]
CONFIG
    cat >"$dir/config/wireplumber/main.lua.d/90-enable-all.lua" <<'CONFIG'
default_access.properties["enable-flatpak-portal"] = false
load_module("metadata")
default_access.enable()
device_defaults.enable()
stream_defaults.enable()
CONFIG
}

# Runs one of the three programs in the rig's own environment.
launch() {
    local pidfile_of=$1 log=$2
    shift 2
    env -u DBUS_SESSION_BUS_ADDRESS -u PIPEWIRE_REMOTE -u PULSE_SERVER \
        HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" PIPEWIRE_RUNTIME_DIR="$dir/runtime" \
        XDG_CONFIG_HOME="$dir/config" XDG_STATE_HOME="$dir/state" \
        setsid "$@" </dev/null >"$dir/$log" 2>&1 &
    echo $! >"$pidfile_of"
}

wait_for() {
    local what=$1
    for ((i = 0; i < ANSWER_TRIES; i++)); do
        if "$what"; then
            return 0
        fi
        all_started || return 1
        sleep 0.1
    done
    return 1
}

graph_up() { [[ -S $dir/runtime/pipewire-0 ]]; }
all_started() {
    pid_of "$graph_pidfile" >/dev/null &&
        { [[ ! -f $pidfile ]] || pid_of "$pidfile" >/dev/null; } &&
        { [[ ! -f $session_pidfile ]] || pid_of "$session_pidfile" >/dev/null; }
}

set_defaults() {
    PULSE_SERVER="unix:$socket" timeout 2 pactl set-default-sink spk >/dev/null 2>&1 &&
        PULSE_SERVER="unix:$socket" timeout 2 pactl set-default-source mic-in >/dev/null 2>&1
}

# The service answers, then the defaults are set and the session manager
# has taken them up.
settle() {
    [[ -S $socket ]] || return 1
    answers && return 0
    set_defaults || true
    answers
}

start() {
    if all_running && configured && answers; then
        return 0
    fi
    stop
    mkdir -p "$dir/home" "$dir/runtime" "$dir/state"
    chmod 700 "$dir" "$dir/runtime"
    rm -f "$socket" "$dir/runtime/pipewire-0" "$dir/runtime/pipewire-0.lock"
    write_config
    echo "$FORMAT min-quantum=$MIN_QUANTUM" >"$dir/format"
    launch "$graph_pidfile" graph.log pipewire -c "$dir/config/graph.conf"
    if wait_for graph_up; then
        launch "$session_pidfile" session.log wireplumber
        launch "$pidfile" pulse.log pipewire-pulse -c "$dir/config/pulse.conf"
        if wait_for settle; then
            return 0
        fi
    fi
    echo "pipewire-server: the server did not come up; its logs:" >&2
    tail -n 30 "$dir"/graph.log "$dir"/session.log "$dir"/pulse.log >&2 2>/dev/null || true
    stop
    return 1
}

stop() {
    local pids=() pid file
    for file in "$pidfile" "$session_pidfile" "$graph_pidfile"; do
        if pid=$(pid_of "$file"); then
            pids+=("$pid")
            kill -TERM "$pid" 2>/dev/null || true
        fi
    done
    for pid in "${pids[@]}"; do
        for ((i = 0; i < STOP_TRIES; i++)); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$pid" 2>/dev/null || true
    done
    rm -f "$pidfile" "$session_pidfile" "$graph_pidfile" "$socket"
}

case $command in
    start) start ;;
    stop) stop ;;
    env) server_env ;;
    *)
        echo "usage: $0 start|stop|env [DIR] [--rate HZ] [--channels 1|2] [--format s16le|float32le] [--min-quantum-ms MS]" >&2
        exit 2
        ;;
esac
