#!/usr/bin/env bash
# Whole-process speed of `speechcodec` against Debian's Speex tools on a long 16 kHz speech
# file, each pair of commands run alternately so that both see the same machine load.
# Reports CPU time (user + system, from perf's task clock) and the speed ratio per pair,
# for each codec path.
#
#   bench/compare-speex.sh [BUILD_DIR] [RUNS]
#
# Needs speexenc/speexdec (package speex), perf (linux-perf) and the speech samples made by
# `ctest --test-dir BUILD_DIR -R make_speech_samples`.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
runs=${2:-7}
tool=$build/bin/speechcodec
speech=$build/test-data/speech
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for need in speexenc speexdec perf "$tool"; do
  command -v "$need" >/dev/null || { echo "missing: $need" >&2; exit 1; }
done
ls "$speech"/*.raw >/dev/null 2>&1 || { echo "no speech samples in $speech" >&2; exit 1; }

# About four minutes of speech: the recorded samples, twenty times over.
for _ in $(seq 20); do cat "$speech"/*.raw; done >"$work/speech.raw"
seconds=$(( $(stat -c %s "$work/speech.raw") / 32000 ))

# CPU milliseconds of one run of a command.
cpu_ms() {
  perf stat -x, -e task-clock -o "$work/stat" -- "$@" >/dev/null 2>&1
  awk -F, '/task-clock/ { printf "%.1f", $1 }' "$work/stat"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# compare NAME "OURS..." "THEIRS...": alternating runs; prints medians and the median of
# the per-pair ratio theirs/ours (above 1: speechcodec is faster).
compare() {
  local name=$1 ours=$2 theirs=$3 a b
  : >"$work/ours" && : >"$work/theirs" && : >"$work/ratio"
  $ours >/dev/null 2>&1 && $theirs >/dev/null 2>&1  # warm-up
  for _ in $(seq "$runs"); do
    a=$(cpu_ms $ours)
    b=$(cpu_ms $theirs)
    echo "$a" >>"$work/ours"
    echo "$b" >>"$work/theirs"
    awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f\n", b / a }' >>"$work/ratio"
  done
  printf "%-28s %9.1f ms %9.1f ms %8.2fx  (pairs %s..%s)\n" "$name" "$(median <"$work/ours")" \
    "$(median <"$work/theirs")" "$(median <"$work/ratio")" "$(sort -g "$work/ratio" | head -1)" \
    "$(sort -g "$work/ratio" | tail -1)"
}

"$tool" encode --raw "$work/speech.raw" "$work/speech.enc"
speexenc -w --bitrate 16000 --rate 16000 --16bit --le "$work/speech.raw" "$work/speech.spx" 2>/dev/null

echo "${seconds} s of speech, $runs alternating pairs, median CPU time (user + system)"
printf "%-28s %12s %12s %9s\n" "" "speechcodec" "speex" "speed"
for path in avx2 portable; do
  export NATIVEAUDIO_CODEC_PATH=$path
  compare "encode ($path path)" "$tool encode --raw $work/speech.raw $work/out.enc" \
    "speexenc -w --bitrate 16000 --rate 16000 --16bit --le $work/speech.raw $work/out.spx"
  compare "decode ($path path)" "$tool decode --raw $work/speech.enc $work/out.raw" \
    "speexdec $work/speech.spx $work/out-speex.raw"
done
