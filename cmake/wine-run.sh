#!/usr/bin/env bash
# Runs a Windows program under wine in a throwaway prefix. Usage:
#   wine-run.sh PREFIX --fresh      remove PREFIX and create it anew (once per test run)
#   wine-run.sh PREFIX --remove     stop its wineserver and remove PREFIX
#   wine-run.sh PREFIX PROGRAM ARGS run PROGRAM, creating PREFIX first if it is missing
set -euo pipefail
prefix=$1
shift
export WINEPREFIX=$prefix WINEDEBUG=-all WINEARCH=win32
# No desktop integration, no Mono/Gecko prompts: the prefix serves our programs only.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY

create() {
  # A server left over from an earlier run of the same prefix goes first.
  if [ -d "$prefix" ]; then wineserver -k 2>/dev/null || true; fi
  rm -rf "$prefix"
  mkdir -p "$(dirname "$prefix")"
  wineboot -i >/dev/null 2>&1
  # The null display driver: windows exist (the hidden application window can be found) and
  # nothing needs an X server. A message box then waits for its OK like a real one.
  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
  wineserver -w
  touch "$prefix/.ready"
}

case "${1:-}" in
  --fresh) create ;;
  --remove)
    [ -d "$prefix" ] && wineserver -k 2>/dev/null || true
    rm -rf "$prefix"
    ;;
  *)
    # Tests may start in parallel: the first one makes the prefix, the others wait for it.
    if [ ! -e "$prefix/.ready" ]; then
      mkdir -p "$(dirname "$prefix")"
      exec 9>"$prefix.lock"
      flock 9
      [ -e "$prefix/.ready" ] || create
      exec 9>&-
    fi
    exec wine "$@"
    ;;
esac
