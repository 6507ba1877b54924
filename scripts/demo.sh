#!/usr/bin/env bash
# The main job end to end: builds everything, then encodes recorded speech to the
# library's 16 kbit/s frames and decodes it back with the speechcodec tool.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=Release

input=/usr/share/sounds/alsa/Front_Center.wav
out=build/demo
mkdir -p "$out"
build/bin/speechcodec encode "$input" "$out/speech.enc"
build/bin/speechcodec info "$out/speech.enc"
build/bin/speechcodec decode "$out/speech.enc" "$out/speech-decoded.wav"
echo "Input:   $input"
echo "Encoded: $out/speech.enc ($(stat -c %s "$out/speech.enc") bytes)"
echo "Decoded: $out/speech-decoded.wav"
