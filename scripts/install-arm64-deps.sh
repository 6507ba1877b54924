#!/usr/bin/env bash
# Installs, when missing, what the ARM stage of scripts/test.sh needs: Debian's arm64
# architecture, the cross compiler, the emulator, and the ARM builds of the libraries that
# scripts/build-arm64.sh links or reads (libsamplerate, libsndfile's header and pkg-config
# file) and that the library, the tool and the tests load under qemu-aarch64 (the C and C++
# libraries, libpulse, libsndfile, and libasound with its PulseAudio plugin, which the ALSA
# tests play through). The test command runs it; the demo does not need it.
set -euo pipefail

packages=(
  g++-aarch64-linux-gnu qemu-user-static pkgconf:arm64
  libc6:arm64 libstdc++6:arm64 libpulse0:arm64 libsndfile1-dev:arm64 libsamplerate0-dev:arm64
  libasound2-dev:arm64 libasound2-plugins:arm64
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -gt 0 ] || exit 0

echo "Installing for the ARM build: ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  "${sudo_cmd[@]}" dpkg --add-architecture arm64
fi
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
