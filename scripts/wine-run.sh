#!/usr/bin/env bash
# Runs a Windows program under Wine: scripts/wine-run.sh PREFIX PROGRAM [ARGS...]
# Uses the 64-bit loader directly (the `wine` launcher would pick the 32-bit one,
# which this machine cannot run) and a Wine prefix of the build's own, made on
# first use.
#
# The Wine server and its helper programs (services, device manager) start with
# the first program of a session and inherit its output; a test runner reading
# that output would then wait until they end. So the session is started here with
# its output discarded and kept for a minute after its last program, and a run of
# test programs shares it (starting one costs seconds).
set -euo pipefail
prefix=${1:?usage: wine-run.sh PREFIX PROGRAM [ARGS...]}
shift
loader=${NATIVEAUDIO_WINE_LOADER:-/usr/lib/wine/wine64}
server=$(dirname "$loader")/wineserver
# NATIVEAUDIO_WINE_DLL_OVERRIDES adds overrides, e.g. "winepulse.drv=d" (no sound driver).
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=${NATIVEAUDIO_WINE_DLL_OVERRIDES:+;$NATIVEAUDIO_WINE_DLL_OVERRIDES}"
keepSeconds=60
mkdir -p "$(dirname "$prefix")"
(
  flock 9
  # The marker's time is the start of the latest program; while it is recent
  # the server is still up, since it outlives its last program by keepSeconds.
  marker=$prefix.session
  if [ ! -e "$prefix/system.reg" ] ||
     [ -z "$(find "$marker" -newermt "@$(($(date +%s) - keepSeconds + 10))" 2>/dev/null)" ]; then
    # Not the lock: the server and its helpers would hold it for their whole life.
    "$server" -p$keepSeconds </dev/null >/dev/null 2>&1 9>&- || true  # refused when one runs
    "$loader" wineboot -i </dev/null >/dev/null 2>&1 9>&- || true
  fi
  touch "$marker"
) 9>"$prefix.lock"
exec "$loader" "$@"
