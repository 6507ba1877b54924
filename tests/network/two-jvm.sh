#!/usr/bin/env bash
# Speech from one JVM to another over a network the test makes itself:
#
#   two-jvm.sh ENV_FILE CASE short|long [OUT_DIR]
#
# ENV_FILE (build/network-test.env) names the programs. Three network namespaces, the
# sender's (10.201.1.1), the middle (10.201.1.2, 10.201.2.2) and the receiver's (10.201.2.1),
# joined by veth pairs; nothing leaves this machine. In the middle a UDP relay of the test's
# own (udp_relay) forwards each datagram after a delay drawn from the case's model (fixed
# seed) and holds them during stalls; loss is drawn in the kernel by nftables there
# (numgen random), or by netem where the kernel has it (then netem also does the delay and
# jitter). Each JVM has a private PulseAudio server of its own: the sender records its
# microphone, which sound_probe feeds with known speech; the receiver plays what arrives,
# and sound_probe records its speaker. NetAnalysis then finds the speech in the recording
# and prints the delay, the segmental SNR against the sender's own decoding, and the
# regain after stalls; each case has bounds it must keep (short: the CI's, long: the
# figures the network is meant to reach). Everything is cleaned up on any exit.
# Exits 77 (skipped) where network namespaces are refused (not root).
set -euo pipefail

env_file=${1:?usage: two-jvm.sh ENV_FILE CASE short|long [OUT_DIR]}
case_name=${2:?}
form=${3:?}
# shellcheck disable=SC1090
source "$env_file"

delay_ms=0 jitter_ms=0 loss_pct=0 stall_every_ms=0 stall_ms=0 seed=1
bounds=()
case $form in
  short) seconds=6 ;;
  long) seconds=60 ;;
  *) echo "two-jvm: the form is short or long" >&2; exit 2 ;;
esac
case $case_name in
  clean)
    bounds=(max_delay_ms=400 max_growth_ms=100 min_snr_db=25 max_added_delay_ms=150 max_added_growth_ms=30) ;;
  loss)
    loss_pct=5 seed=4
    bounds=(max_growth_ms=20) ;;
  jitter_loss)
    delay_ms=40 jitter_ms=20 loss_pct=5 seed=11
    [[ $form == short ]] && seconds=8
    bounds=(max_delay_ms=500 max_growth_ms=100 min_snr_db=10 max_added_delay_ms=200 max_added_growth_ms=30
      max_late_percent=2) ;;
  intercom)
    bounds=(max_delay_ms=600) ;;
  stalls)
    stall_every_ms=5000 stall_ms=300 seed=10
    [[ $form == short ]] && seconds=12
    bounds=(max_delay_ms=500 max_regain_s=3) ;;
  *) echo "two-jvm: unknown case $case_name (clean, loss, jitter_loss, stalls, intercom)" >&2; exit 2 ;;
esac

# The minute-long form holds the figures the network is meant to reach: the delay the
# receiver adds within 80 ms of the network's own jitter spread and never growing, each
# stall regained within 3 s (bench/network.sh adds the SNR against the loss-only case).
# The spread counts the 30 ms by which a packet's three frames come early against their
# timestamps: they arrive together.
if [[ $form == long ]]; then
  case $case_name in
    clean | loss) bounds=(max_added_delay_ms=$((30 + 80)) max_added_growth_ms=20) ;;
    jitter_loss) bounds=(max_added_delay_ms=$((2 * jitter_ms + 30 + 80)) max_added_growth_ms=20) ;;
    stalls) bounds=(max_regain_s=3 max_sound_regain_s=3) ;;
  esac
fi

if ! ip netns add "probe-$$" 2>/dev/null; then
  echo "SKIPPED: network namespaces are refused here (ip netns add needs root)"
  exit 77
fi
ip netns del "probe-$$"

id=na$$
ns_send=${id}s ns_mid=${id}m ns_recv=${id}r
keep_out=${4:-}
out=${4:-$(mktemp -d /tmp/na-net-XXXXXX)}
mkdir -p "$out"
pulse_send=/tmp/$id-pa-s pulse_recv=/tmp/$id-pa-r
pids=()

# Every process left in the test's namespaces is the test's own (ip netns exec may leave
# the program as a child of its own).
namespace_pids() { local ns; for ns in "$ns_send" "$ns_mid" "$ns_recv"; do ip netns pids "$ns" 2>/dev/null; done; }
cleanup() {
  local pid
  for pid in "${pids[@]}" $(namespace_pids); do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  for ((i = 0; i < 50; i++)); do
    [[ -z $(namespace_pids) ]] && break
    sleep 0.1
  done
  for pid in $(namespace_pids); do
    kill -KILL "$pid" 2>/dev/null || true
  done
  "$PULSE_SCRIPT" stop "$pulse_send" || true
  "$PULSE_SCRIPT" stop "$pulse_recv" || true
  rm -rf "$pulse_send" "$pulse_recv"
  ip netns del "$ns_send" 2>/dev/null || true
  ip netns del "$ns_mid" 2>/dev/null || true
  ip netns del "$ns_recv" 2>/dev/null || true
  [[ -n $keep_out ]] || rm -rf "$out"
}
trap cleanup EXIT
trap "exit 143" TERM INT

in_ns() { local ns=$1; shift; ip netns exec "$ns" "$@"; }

# The network: sender -- middle -- receiver.
for ns in "$ns_send" "$ns_mid" "$ns_recv"; do
  ip netns add "$ns"
  in_ns "$ns" ip link set lo up
done
ip link add "${id}s0" netns "$ns_send" type veth peer name "${id}m0" netns "$ns_mid"
ip link add "${id}r0" netns "$ns_recv" type veth peer name "${id}m1" netns "$ns_mid"
in_ns "$ns_send" ip addr add 10.201.1.1/24 dev "${id}s0"
in_ns "$ns_mid" ip addr add 10.201.1.2/24 dev "${id}m0"
in_ns "$ns_mid" ip addr add 10.201.2.2/24 dev "${id}m1"
in_ns "$ns_recv" ip addr add 10.201.2.1/24 dev "${id}r0"
for link in "$ns_send ${id}s0" "$ns_mid ${id}m0" "$ns_mid ${id}m1" "$ns_recv ${id}r0"; do
  read -r ns dev <<<"$link"
  in_ns "$ns" ip link set "$dev" up
done

# Impairment: netem where the kernel has it, else nftables for loss and the relay for delay.
relay_delay=$delay_ms relay_jitter=$jitter_ms
if in_ns "$ns_mid" tc qdisc add dev "${id}m1" root netem delay 0ms 2>/dev/null; then
  impairment=netem
  relay_delay=0 relay_jitter=0
  for dev in "${id}m0" "${id}m1"; do
    in_ns "$ns_mid" tc qdisc replace dev "$dev" root netem delay "${delay_ms}ms" "${jitter_ms}ms" \
      distribution normal loss "${loss_pct}%"
  done
else
  impairment="udp_relay + nftables"
  if ((loss_pct > 0)); then
    in_ns "$ns_mid" nft -f - <<NFT
table inet impair {
  chain input {
    type filter hook input priority 0; policy accept;
    udp dport 5004 numgen random mod 100 < $loss_pct drop
  }
}
NFT
  fi
fi
echo "network: $case_name ($form, $seconds s): delay ${delay_ms} ms +-${jitter_ms} ms, loss ${loss_pct} %," \
  "stall ${stall_ms} ms every ${stall_every_ms} ms; impairment by $impairment"

"$PULSE_SCRIPT" start "$pulse_send"
"$PULSE_SCRIPT" start "$pulse_recv"
java_run() {  # java_run NAMESPACE PULSE_DIR CLASS_PATH ARGS...
  local ns=$1 pulse=$2 classes=$3
  shift 3
  in_ns "$ns" env PULSE_SERVER="unix:$pulse/native" LC_ALL=C.UTF-8 \
    "$JAVA" -Dnativeaudio.extract.dir="$out" -cp "$JAR:$classes" "$@"
}
wait_for() {  # wait_for PID LOG PATTERN: until the program printed PATTERN
  for ((i = 0; i < 300; i++)); do
    grep -q "$3" "$2" 2>/dev/null && return 0
    kill -0 "$1" 2>/dev/null || { echo "it ended early:"; cat "$2"; exit 1; }
    sleep 0.05
  done
  echo "no \"$3\" within 15 s:"; cat "$2"; exit 1
}
start_probe() {
  timeout $((seconds + 30)) "$PROBE" --play "$out/feed.raw" --play-server "unix:$pulse_send/native" \
    --play-device mic --loop --record "$out/speaker.raw" --record-server "unix:$pulse_recv/native" \
    --record-device spk.monitor --seconds $((seconds + 3)) --timeline "$out/timeline.txt" >"$out/probe.txt" 2>&1 &
  probe=$!
  pids+=("$probe")
}

"$JAVA" -cp "$JAR:$CLASSES" NetAnalysis feed "$SPEECH_DIR" "$out/feed.raw"

in_ns "$ns_mid" "$RELAY" --port 5004 --a 10.201.1.1:5004 --b 10.201.2.1:5004 --delay-ms "$relay_delay" \
  --jitter-ms "$relay_jitter" --stall-every-ms "$stall_every_ms" --stall-ms "$stall_ms" --seed "$seed" \
  >"$out/relay.log" 2>&1 &
pids+=($!)

if [[ $case_name == intercom ]]; then
  # One end talks all the time (full duplex), the other pushes to talk: Enter after 2 s.
  java_run "$ns_recv" "$pulse_recv" "$APP_CLASSES" example.speech.Intercom 10.201.2.2:5004 5004 \
    --seconds $((seconds + 4)) </dev/null >"$out/intercom-duplex.log" 2>&1 &
  duplex=$!
  pids+=("$duplex")
  wait_for "$duplex" "$out/intercom-duplex.log" '^full duplex'
  start_probe
  mkfifo "$out/keys"
  timeout $((seconds + 30)) ip netns exec "$ns_send" env PULSE_SERVER="unix:$pulse_send/native" LC_ALL=C.UTF-8 \
    "$JAVA" -Dnativeaudio.extract.dir="$out" -cp "$JAR:$APP_CLASSES" example.speech.Intercom 10.201.1.2:5004 5004 \
    --push-to-talk --seconds "$seconds" <"$out/keys" >"$out/intercom-ptt.log" 2>&1 &
  ptt=$!
  pids+=("$ptt")
  exec 3>"$out/keys"
  wait_for "$ptt" "$out/intercom-ptt.log" '^push to talk'
  sleep 2
  echo >&3
  wait "$ptt" || { echo "the push-to-talk intercom failed:"; cat "$out/intercom-ptt.log"; exit 1; }
  exec 3>&-
  wait "$duplex" || { echo "the full-duplex intercom failed:"; cat "$out/intercom-duplex.log"; exit 1; }
  wait "$probe" || { echo "sound_probe failed:"; cat "$out/probe.txt"; exit 1; }
  cat "$out/intercom-ptt.log" "$out/intercom-duplex.log"
  received() { awk '/^delay / { for (i = 1; i <= NF; i++) if ($i == "received") n = $(i + 1) + 0 } END { print n + 0 }' "$1"; }
  heard=$(received "$out/intercom-duplex.log")
  answered=$(received "$out/intercom-ptt.log")
  # Talking from 2 s on: about (seconds - 2) / 15 ms frames, not all of them.
  fail=0
  grep -q '^talking' "$out/intercom-ptt.log" || { echo "FAIL: Enter did not start talking"; fail=1; }
  if ((heard < (seconds - 3) * 1000 / 15 || heard > (seconds - 1) * 1000 / 15)); then
    echo "FAIL: the full-duplex end received $heard frames from the push-to-talk end, talking $((seconds - 2)) of $seconds s"
    fail=1
  fi
  ((answered > 0)) || { echo "FAIL: the push-to-talk end heard nothing of the full-duplex end"; fail=1; }
  echo "intercom: the full-duplex end received $heard frames, the push-to-talk end $answered"
  "$JAVA" -cp "$JAR:$CLASSES" NetAnalysis measure "$out/feed.raw" "$out/speaker.raw" "$out/probe.txt" - \
    timeline="$out/timeline.txt" "${bounds[@]}" || fail=1
  exit "$fail"
fi

java_run "$ns_recv" "$pulse_recv" "$CLASSES" NetPeer receive 5004 $((seconds + 5)) "$out/receiver-stats.txt" \
  >"$out/receiver.log" 2>&1 &
receiver=$!
pids+=("$receiver")
wait_for "$receiver" "$out/receiver.log" '^listening'
start_probe
timeout $((seconds + 30)) ip netns exec "$ns_send" env PULSE_SERVER="unix:$pulse_send/native" LC_ALL=C.UTF-8 \
  "$JAVA" -Dnativeaudio.extract.dir="$out" -cp "$JAR:$CLASSES" NetPeer send 10.201.1.2:5004 "$seconds" \
  "$out/frames.enc" >"$out/sender.log" 2>&1 || { echo "the sender failed:"; cat "$out/sender.log"; exit 1; }
wait "$probe" || { echo "sound_probe failed:"; cat "$out/probe.txt"; exit 1; }
wait "$receiver" || { echo "the receiver failed:"; cat "$out/receiver.log"; exit 1; }
# The relay prints what it forwarded when stopped.
for pid in $(ip netns pids "$ns_mid"); do
  kill "$pid" 2>/dev/null || true
done
wait "${pids[0]}" 2>/dev/null || true
sleep 0.2

cat "$out/sender.log" "$out/receiver.log" "$out/relay.log" "$out/probe.txt"
first_send=$(awk '$1 == "first_send_ns" { print $2 }' "$out/sender.log")
"$JAVA" -cp "$JAR:$CLASSES" NetAnalysis measure "$out/feed.raw" "$out/speaker.raw" "$out/probe.txt" \
  "$out/frames.enc" timeline="$out/timeline.txt" first_send_ns="$first_send" stall_every_ms="$stall_every_ms" stall_ms="$stall_ms" \
  receiver_stats="$out/receiver-stats.txt" "${bounds[@]}"
