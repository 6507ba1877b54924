#!/usr/bin/env bash
# Installs the codec library from a build tree under a scratch prefix, builds the C example
# against it twice (pkg-config, and CMake's find_package), and checks that both give the
# speechcodec tool's bytes: the same encoded file, and the same WAV decoded with frames 20,
# 40 and 41 lost and concealed.
#   examples/c/build-against-install.sh [BUILD_DIR]
set -euo pipefail
src=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(cd "$prefix" && ls -d lib*/pkgconfig | head -1 | xargs dirname)

echo "pkg-config: cc encode_decode.c \$(pkg-config --cflags --libs speechcodec sndfile)"
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
# shellcheck disable=SC2046
cc -std=c99 -O2 -Wall -Wextra -Werror "$src/encode_decode.c" -o "$work/with-pkg-config" \
  $(pkg-config --cflags --libs speechcodec sndfile) -Wl,-rpath,"$(pkg-config --variable=libdir speechcodec)"

echo "CMake: find_package(speechcodec)"
cmake -S "$src" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/cmake-build" >/dev/null
cp "$work/cmake-build/encode_decode" "$work/with-find-package"

# Speech the codec tests use too, as a 16 kHz mono WAV.
sox -D -V1 /usr/share/sounds/alsa/Front_Center.wav -r 16000 -c 1 -b 16 "$work/speech.wav"
tool=$prefix/bin/speechcodec
"$tool" encode "$work/speech.wav" "$work/tool.enc"
echo "20 40-41" >"$work/lost.txt"
"$tool" decode --lost-frames "$work/lost.txt" "$work/tool.enc" "$work/tool.wav"
for program in with-pkg-config with-find-package; do
  "$work/$program" "$work/speech.wav" "$work/$program.enc" "$work/$program.wav" 20 40 41
  cmp "$work/tool.enc" "$work/$program.enc"
  cmp "$work/tool.wav" "$work/$program.wav"
  # The program runs on the installed shared library.
  used=$(ldd "$work/$program" | awk '$1 == "libspeechcodec.so.1" { print $3 }')
  if [ -z "$used" ] || [ "$(readlink -f "$used")" != "$(readlink -f "$prefix/$libdir/libspeechcodec.so.1")" ]; then
    echo "$program does not use the installed libspeechcodec.so.1 (ldd: ${used:-none})" >&2
    exit 1
  fi
  echo "$program: the tool's encoded bytes and decoded WAV, with three frames lost"
done
