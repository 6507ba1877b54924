#!/usr/bin/env bash
# Runs the codec digest program and the speechcodec tool of a build for another processor
# under its emulator, and checks that they give the native build's bytes: the digests of
# the test signals, the tool's encoding of the recorded speech (raw, WAV and 44.1 kHz
# stereo WAV input), and its decoding of every file of the decoder corpus (a file that
# ends in part of a frame must fail alike).
# Usage: check-codec-emulated.sh WORKDIR NATIVE_BIN_DIR "EMULATOR [ARGUMENTS]" DIGEST_PROGRAM TOOL
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
usage="usage: check-codec-emulated.sh WORKDIR NATIVE_BIN_DIR EMULATOR DIGEST_PROGRAM TOOL"
work=${1:?$usage}
native=${2:?$usage}
read -ra emulator <<<"${3:?$usage}"
digest=${4:?$usage}
tool=${5:?$usage}
speech=${NATIVEAUDIO_SPEECH_DIR:?NATIVEAUDIO_SPEECH_DIR names the folder of the speech samples}

for program in "$native/codec_digest" "$native/speechcodec"; do
  if [ ! -x "$program" ]; then
    echo "the reference $program is missing: build the native tree first (scripts/build.sh build)" >&2
    exit 1
  fi
done
rm -rf "$work"
mkdir -p "$work/input" "$work/native" "$work/emulated"

status=0
last_native_status=0
# Runs the tool natively and emulated with the same arguments, where @OUT@ stands for the
# output file of each; both must end alike and write the same bytes. With "succeeds" first,
# the native run must succeed too.
same_tool_output() {
  local must_succeed=false
  if [ "$1" == succeeds ]; then
    must_succeed=true
    shift
  fi
  local what=$1 out_name=$2
  shift 2
  local native_status=0 emulated_status=0
  "$native/speechcodec" "${@/@OUT@/$work/native/$out_name}" 2>"$work/native/stderr" || native_status=$?
  "${emulator[@]}" "$tool" "${@/@OUT@/$work/emulated/$out_name}" 2>"$work/emulated/stderr" || emulated_status=$?
  last_native_status=$native_status
  if $must_succeed && [ "$native_status" != 0 ]; then
    echo "$what: the native tool failed" >&2
    cat "$work/native/stderr" >&2
    status=1
  elif [ "$native_status" != "$emulated_status" ]; then
    echo "$what: exit status $emulated_status, natively $native_status" >&2
    cat "$work/emulated/stderr" >&2
    status=1
  elif [ -e "$work/native/$out_name" ] && ! cmp -s "$work/native/$out_name" "$work/emulated/$out_name"; then
    echo "$what: DIFFERENT" >&2
    status=1
  elif [ -e "$work/emulated/$out_name" ] && [ ! -e "$work/native/$out_name" ]; then
    echo "$what: an output where the native tool wrote none" >&2
    status=1
  fi
}

expected=$("$native/codec_digest")
actual=$("${emulator[@]}" "$digest")
if [ "$actual" == "$expected" ]; then
  echo "digests of $(wc -l <<<"$expected") test signals: identical"
else
  echo "digests of the test signals: DIFFERENT"
  diff <(echo "$expected") <(echo "$actual") || true
  status=1
fi

count=0
for raw in "$speech"/*.raw; do
  name=$(basename "$raw" .raw)
  wav=$work/input/$name.wav
  sox -D -V1 -t raw -r 16000 -c 1 -b 16 -e signed-integer "$raw" "$wav"
  sox -D -V1 "$wav" -r 44100 -c 2 "$work/input/$name-44k-stereo.wav"
  same_tool_output succeeds "encode --raw $name" "$name.enc" encode --raw "$raw" @OUT@
  same_tool_output succeeds "encode $name.wav" "$name-wav.enc" encode "$wav" @OUT@
  same_tool_output succeeds "encode $name-44k-stereo.wav" "$name-44k.enc" encode "$work/input/$name-44k-stereo.wav" @OUT@
  same_tool_output succeeds "decode $name" "$name.wav" decode "$work/native/$name.enc" @OUT@
  count=$((count + 1))
done
echo "the tool on $count speech samples (encoded from raw, WAV and 44.1 kHz stereo WAV; decoded): $([ $status == 0 ] && echo identical || echo DIFFERENT)"

corpus_status=$status
count=0
refused=0
for frames in "$src"/tests/codec/decoder-corpus/*; do
  name=$(basename "$frames")
  same_tool_output "decode --raw --keep-delay corpus/$name" "$name.raw" decode --raw --keep-delay "$frames" @OUT@
  count=$((count + 1))
  [ "$last_native_status" == 0 ] || refused=$((refused + 1))
done
[ "$status" == "$corpus_status" ] && result=identical || result=DIFFERENT
echo "the tool on the $count files of the decoder corpus ($refused refused by both): $result"
if [ "$refused" -gt $((count / 10)) ]; then
  echo "the native tool refused $refused of the $count corpus files" >&2
  status=1
fi
exit $status
