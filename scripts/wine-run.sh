#!/usr/bin/env bash
# Runs a Windows program under Wine: scripts/wine-run.sh PREFIX PROGRAM [ARGS...]
# Uses the 64-bit loader directly (the `wine` launcher would pick the 32-bit one,
# which this machine cannot run) and a Wine prefix of the build's own, made on
# first use; concurrent first uses wait for the one that makes it.
set -euo pipefail
prefix=${1:?usage: wine-run.sh PREFIX PROGRAM [ARGS...]}
shift
loader=${NATIVEAUDIO_WINE_LOADER:-/usr/lib/wine/wine64}
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -e "$prefix/system.reg" ]; then
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    [ -e "$prefix/system.reg" ] || "$loader" wineboot -i >/dev/null 2>&1 || true
  ) 9>"$prefix.lock"
fi
exec "$loader" "$@"
