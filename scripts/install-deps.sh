#!/usr/bin/env bash
# Installs the Debian packages that building and the tests need, when missing; with
# --demo only those the demo needs (scripts/demo.sh): the build of the library, the jar and
# the demo, a private sound server and its speech sample.
set -euo pipefail

demo_packages=(
  build-essential cmake pkg-config g++
  libsndfile1-dev libsamplerate0-dev
  libpulse-dev pulseaudio pulseaudio-utils
  libasound2-dev
  sox alsa-utils
  openjdk-17-jdk-headless
)
packages=(
  "${demo_packages[@]}"
  clang libclang-rt-14-dev clang-format
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  pipewire pipewire-pulse wireplumber
  libasound2-plugins
  util-linux
  iproute2 nftables
  junit5 maven libmaven-compiler-plugin-java libmaven-resources-plugin-java
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine64
  locales
)
if [ "${1:-}" = --demo ]; then
  packages=("${demo_packages[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
  fi
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The Windows tests run one program as on a Russian Windows.
if [ "${1:-}" != --demo ] && ! locale -a 2>/dev/null | grep -qi '^ru_RU\.utf-\?8$'; then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
  fi
  "${sudo_cmd[@]}" sed -i 's/^# *\(ru_RU.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^ru_RU.UTF-8 UTF-8' /etc/locale.gen || echo 'ru_RU.UTF-8 UTF-8' | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
  "${sudo_cmd[@]}" locale-gen >/dev/null
fi
