#!/usr/bin/env bash
# Frame loss: how close concealed speech stays to the loss-free decoding, for our codec's
# concealment, for two receivers that play silence for a lost frame (one resets its decoder
# before the next frame received, the other decodes on as if the frame had never been
# sent), and for the packet-loss concealment of Debian's Speex and Opus decoders (their
# command-line tools, no forward error correction).
#
#   bench/compare-loss.sh [BUILD_DIR] [--install]
#
# --install first installs what the bench needs and the tests do not (speex, opus-tools,
# espeak-ng) with apt-get. The speech is synthesised by espeak-ng in several voices and
# languages, none of it used by the tests. For each loss pattern -- 5, 10 and 20 % random
# loss, and bursts of 2 or 3 frames (10 % of frames) -- and each of three fixed seeds, every
# codec loses frames of its own (15 ms for ours, 20 ms for the others) drawn the same way,
# and the measure is the segmental SNR of its output against its own loss-free decoding over
# the lost frames and the two after each loss, over frames with speech (RMS >= 100), each
# frame's SNR clipped to [-10, 35] dB; and the full-scale samples (+-32767 or -32768) that
# the loss-free decoding does not have at the same place. A click is a jump
# between the last concealed sample and the first of the next frame received larger than
# the largest step between neighbouring samples of the loss-free decoding within a frame on
# either side.
#
# The Speex and Opus tools choose lost packets with the C library's rand() (their
# --packet-loss option); a small preloaded library makes rand() follow the bench's pattern,
# one draw per packet, so that they lose exactly the packets drawn for them.
set -euo pipefail
build=build
install=no
for arg in "$@"; do
  case $arg in
    --install) install=yes ;;
    *) build=$arg ;;
  esac
done
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$build" && pwd)
tool=$build/bin/speechcodec

if [ "$install" = yes ]; then
  missing=()
  for p in speex opus-tools espeak-ng sox; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
fi
for need in speexenc speexdec opusenc opusdec espeak-ng sox cc python3 "$tool"; do
  command -v "$need" >/dev/null || { echo "missing: $need (run with --install)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# rand() from a pattern file of '0' (kept) and '1' (lost), one character per call.
cat >"$work/lossrand.c" <<'EOF'
#include <stdio.h>
#include <stdlib.h>
static char pattern[1 << 20];
static long length = -1, calls;
int rand(void) {
    if (length < 0) {
        FILE *f = fopen(getenv("LOSS_PATTERN"), "rb");
        length = f ? (long)fread(pattern, 1, sizeof pattern, f) : 0;
        if (f) fclose(f);
    }
    long i = calls++;
    return i < length && pattern[i] == '1' ? 0 : RAND_MAX;
}
EOF
cc -O2 -shared -fPIC -o "$work/lossrand.so" "$work/lossrand.c"

# About 45 s of speech: nine voices and languages, 16 kHz mono.
say() {  # VOICE TEXT [ESPEAK OPTIONS...]
  local voice=$1 text=$2
  shift 2
  espeak-ng -v "$voice" "$@" -w "$work/say.wav" "$text"
  sox -D -V1 "$work/say.wav" -r 16000 -c 1 -b 16 -e signed-integer -t raw - vol 0.7 >>"$work/speech.raw"
}
: >"$work/speech.raw"
say en-us "The quick brown fox jumps over the lazy dog. A journey of a thousand miles begins with a single step."
say en+f3 "Packets that travel over busy networks are sometimes late, and a late packet is as good as lost."
say de "Der Nordwind und die Sonne stritten sich, wer von ihnen beiden wohl der Stärkere wäre."
say fr+f2 "La bise et le soleil se disputaient, chacun assurant qu'il était le plus fort."
say es "El viento norte y el sol discutían sobre cuál de ellos era el más fuerte."
say it+m3 "La tramontana e il sole si contendevano il primato della forza."
say nl+f4 "De noordenwind en de zon waren erover aan het redetwisten wie de sterkste was."
say pt-br "O vento norte e o sol discutiam qual dos dois era o mais forte."
say es+m3 "Mi abuelo cultivaba naranjas y limones en un pequeño huerto cerca del río, y cada verano invitaba a todos los vecinos a comer." -s 170 -p 50
seconds=$(( $(stat -c %s "$work/speech.raw") / 32000 ))

# Our codec: frames, and the loss-free decoding (delay kept: frame i is samples 240i..).
"$tool" encode --raw "$work/speech.raw" "$work/ours.enc"
"$tool" decode --raw --keep-delay "$work/ours.enc" "$work/ours.raw"
# Speex wideband at quality 5 (16.8 kbit/s; its --bitrate 16000 picks 12.8 kbit/s) and Opus
# at 16 kbit/s, 20 ms frames, no in-band FEC.
speexenc -w --quality 5 --rate 16000 --16bit --le "$work/speech.raw" "$work/speex.spx" 2>/dev/null
speexdec "$work/speex.spx" "$work/speex.raw" 2>/dev/null
opusenc --quiet --raw --raw-rate 16000 --raw-chan 1 --bitrate 16 --framesize 20 --expect-loss 0 \
  "$work/speech.raw" "$work/opus.opus"
opusdec --quiet --rate 16000 --no-dither "$work/opus.opus" "$work/opus.raw"

export WORK=$work TOOL=$tool LOSSRAND=$work/lossrand.so SECONDS_OF_SPEECH=$seconds
export SPEECHCODEC_LIBRARY=$build/lib/libspeechcodec.so.1
python3 "$root/bench/loss_measure.py"
