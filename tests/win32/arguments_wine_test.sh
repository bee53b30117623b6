#!/usr/bin/env bash
# Setup_Brimvale.exe under wine hands its own arguments on to Setup.exe exactly: the pre-installer
# of the slow variant, whose Setup.exe (probe_setup) logs each argument it finds in its command
# line. Switches of an unattended installation, spaces, quotes, backslashes before a quote and at
# the end, an empty argument, a tab and letters beyond ASCII. Then without arguments: none arrive.
# Usage: arguments_wine_test.sh WINE_RUN PREFIX SLOW_SETUP_EXE
set -u
wine_run=$1 prefix=$2 setup=$3
. "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"
. "$(dirname "${BASH_SOURCE[0]}")/wine_helpers.sh"
# wine makes the Windows command line from argv in the Unix locale's character set.
export LC_ALL=C.UTF-8 PROBE_MS=100
work=$(wine_work_folder "$wine_run" "$prefix") || exit 1

# Until the probe has logged its end, at most 20 s.
await_end() {
  await -s 20 grep -qs '^end' "$work/probe.log"
}

arguments=(/S '/D=C:\Program Files\Brimvale' 'say "hi"' 'a\"b' 'back\\' 'trail\' '' 'tab	in'
           'two  spaces' 'Müller & Söhne' '\\server\share\' '%TEMP%' '^&|<>')
for round in with without; do
  rm -rf "$work"
  if [ "$round" = with ]; then given=("${arguments[@]}"); else given=(); fi
  timeout -k 5 60 bash "$wine_run" "$prefix" "$setup" "${given[@]}" </dev/null
  check "$round arguments: exit code" 0 $?
  await_end
  check "$round arguments: the setup ran to its end" 0 $?
  expected=$(for a in "${given[@]}"; do printf '[%s]\n' "$a"; done)
  check "$round arguments: what arrived" "$expected" \
    "$(awk '$1 == "arg" { sub(/^arg [0-9]+ /, ""); print }' "$work/probe.log" | tr -d '\r')"
done
rm -rf "$work"
[ "$failures" -eq 0 ]
