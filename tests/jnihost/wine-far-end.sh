#!/bin/sh
# The far ends of the private sound server for the Windows tests under Wine, run on the
# Linux side with the server's own tools (Wine starts a Unix program named by its path).
# Wine gives no waitable handle for such a program, so each command reports through files
# in DIR:
#   wine-far-end.sh play DIR FILE    plays raw 16 kHz mono FILE into the microphone sink,
#                                    then creates DIR/played
#   wine-far-end.sh record DIR FILE  records the speaker sink's monitor into FILE; creates
#                                    DIR/recording once connected, stops when DIR/stop
#                                    appears (at most a minute), then creates DIR/recorded
#   wine-far-end.sh kill-server DIR  kills the server whose PID file is in the folder of
#                                    PULSE_SERVER's socket, then creates DIR/killed
#   wine-far-end.sh start-server DIR starts a server again in that folder (scripts/pulse-server.sh),
#                                    then creates DIR/started
#   wine-far-end.sh unload-sink DIR NAME  unloads the null sink NAME, then creates DIR/unloaded
# PULSE_SERVER names the server.
set -u
command=$1 dir=$2
raw="--raw --format=s16le --rate=16000 --channels=1"
outputs() { timeout 2 pactl list short source-outputs 2>/dev/null | wc -l; }

case $command in
  play)
    paplay $raw -d mic "$3"
    touch "$dir/played" ;;
  record)
    before=$(outputs)
    parecord $raw --latency-msec=20 -d spk.monitor "$3" &
    recorder=$!
    for _ in $(seq 100); do [ "$(outputs)" -gt "$before" ] && break; sleep 0.05; done
    touch "$dir/recording"
    for _ in $(seq 1200); do [ -e "$dir/stop" ] && break; sleep 0.05; done
    kill -INT $recorder
    wait $recorder
    touch "$dir/recorded" ;;
  kill-server)
    socket=${PULSE_SERVER#unix:}
    kill -KILL "$(cat "$(dirname "$socket")/pid")"
    touch "$dir/killed" ;;
  start-server)
    socket=${PULSE_SERVER#unix:}
    "$(dirname "$0")/../../scripts/pulse-server.sh" start "$(dirname "$socket")" >/dev/null 2>&1 &&
      touch "$dir/started" ;;
  unload-sink)
    module=$(timeout 2 pactl list short modules | awk -v name="sink_name=$3" '{ for (i = 3; i <= NF; i++) if ($i == name) print $1 }')
    [ -n "$module" ] && timeout 2 pactl unload-module "$module" && touch "$dir/unloaded" ;;
  *) echo "usage: $0 play|record|kill-server|start-server|unload-sink DIR [FILE|NAME]" >&2; exit 2 ;;
esac
