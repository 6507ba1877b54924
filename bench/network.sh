#!/usr/bin/env bash
# Speech between two JVMs over the test's own network, a minute per network (the long form
# of the network tests, tests/network/two-jvm.sh; needs root for the namespaces): clean,
# 5 % loss, 40 ms delay with +-20 ms jitter and 5 % loss, and a 300-ms stall every 5 s.
# Prints each network's figures (delay on the sound and the receiver's own, segmental SNR
# against the sender's decoding, concealed and late frames, regain after stalls) and
# whether it reached them; then the SNR with jitter against the loss-only network.
# Usage: bench/network.sh [BUILD_DIR]   (a release build with tests)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
work=$(mktemp -d /tmp/na-netbench-XXXXXX)
trap 'rm -rf "$work"' EXIT
status=0
for case_name in clean loss jitter_loss stalls; do
  echo "== $case_name"
  if "$root/tests/network/two-jvm.sh" "$build/network-test.env" "$case_name" long "$work/$case_name" \
      >"$work/$case_name.log" 2>&1; then
    result="reached"
  else
    result="MISSED"
    status=1
  fi
  grep -E '^(network:|delay_ms|delay_growth|segmental|receiver_|regain|FAIL|SKIPPED)' "$work/$case_name.log"
  echo "-> $result"
done
snr() { awk '$1 == "segmental_snr_db" { print $2 }' "$work/$1.log"; }
if [[ -n $(snr loss) && -n $(snr jitter_loss) ]]; then
  awk -v loss="$(snr loss)" -v jitter="$(snr jitter_loss)" 'BEGIN {
    d = loss - jitter
    printf "== SNR with jitter %.2f dB against loss only %.2f dB: %.2f dB apart (%s 3 dB)\n", jitter, loss, d,
      d <= 3 ? "within" : "MORE THAN"
    exit d <= 3 ? 0 : 1 }' || status=1
fi
exit "$status"
