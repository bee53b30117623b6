#!/usr/bin/env bash
# The report of an uncaught error where nobody can answer a box (a service, session 0), through
# the backend's seam: no box, exit code 1, the text in the event log and on standard error; and
# on the desktop the box as before, with nothing for the event log.
# Usage: unattended_report_test.sh WINE_RUN PREFIX UNATTENDED_REPORT_EXE PRESS_OK_EXE
set -u
wine_run=$1 prefix=$2 probe=$3 press_ok=$4
. "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
wine_path() { echo "Z:$(echo "$1" | tr / '\\')"; }
message='Prüfung für „Test3“ fehlgeschlagen.'
head_re='^Exception EResDamaged in Modul unattended_report\.exe bei [0-9A-F]{8}\.$'

for mode in service desktop; do
  log=$root/$mode.log
  bash "$wine_run" "$prefix" "$press_ok" 10 >"$root/$mode.box.raw" 2>/dev/null &
  watcher=$!
  timeout -k 5 60 bash "$wine_run" "$prefix" "$probe" "$mode" "$(wine_path "$log")" \
    >"$root/$mode.out" 2>"$root/$mode.err" </dev/null
  rc=$?
  wait "$watcher"
  box_rc=$?
  tr -d '\r' <"$root/$mode.box.raw" >"$root/$mode.box"
  check "$mode: exit code" 1 "$rc"
  if [ "$mode" = service ]; then
    check "service: no box" 1 "$box_rc"
    check "service: the event log got the report's first line" yes \
      "$(sed -n 1p "$log" | sed 's/^event: //' | grep -Eq "$head_re" && echo yes || echo "no: $(cat "$log")")"
    check "service: the event log got the message" "$message" "$(sed -n 2p "$log")"
    check "service: the system took the event" "system: 1" "$(sed -n 3p "$log")"
    check "service: one event only" 3 "$(wc -l <"$log")"
    tr -d '\r' <"$root/$mode.err" >"$root/$mode.stderr"
    check "service: standard error's title" Anwendungsfehler "$(sed -n 1p "$root/$mode.stderr")"
    check "service: standard error's first line" yes \
      "$(sed -n 2p "$root/$mode.stderr" | grep -Eq "$head_re" && echo yes || echo "no: $(cat "$root/$mode.stderr")")"
    check "service: standard error's message" "$message" "$(sed -n 3p "$root/$mode.stderr")"
    check "service: Windows line breaks on standard error" 3 "$(grep -c $'\r$' "$root/$mode.err")"
  else
    check "desktop: the box was there" 0 "$box_rc"
    check "desktop: its title" yes "$(grep -q '^title: Anwendungsfehler$' "$root/$mode.box" && echo yes || echo no)"
    check "desktop: its first line" yes \
      "$(grep '^text:' "$root/$mode.box" | sed 's/^text: //' | grep -Eq "$head_re" && echo yes || echo "no: $(cat "$root/$mode.box")")"
    check "desktop: nothing for the event log" no "$([ -e "$log" ] && echo yes || echo no)"
    check "desktop: nothing on standard error" "" "$(cat "$root/$mode.err")"
  fi
done
[ "$failures" -eq 0 ]
