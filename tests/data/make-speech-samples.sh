#!/usr/bin/env bash
# Converts Debian's recorded speech (alsa-utils) to 16 kHz mono 16-bit raw PCM for the tests.
# No dither, so the samples are the same on every run.
set -euo pipefail
out=${1:?usage: make-speech-samples.sh OUTDIR}
src=/usr/share/sounds/alsa
mkdir -p "$out"
for name in Front_Center Front_Left Front_Right Rear_Center Rear_Left Rear_Right Side_Left Side_Right Noise; do
  if [ ! -f "$src/$name.wav" ]; then
    echo "missing $src/$name.wav (install alsa-utils)" >&2
    exit 1
  fi
  sox -D -V1 "$src/$name.wav" -r 16000 -c 1 -b 16 -e signed-integer -t raw "$out/$name.raw"
done
