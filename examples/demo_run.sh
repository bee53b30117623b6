#!/usr/bin/env bash
# Runs the demo pre-installer with its own temporary directory, waits for the demo setup it
# starts, checks what both left and says where everything went.
# Usage: demo_run.sh SETUP_BRIMVALE DEMO_PAYLOAD_DIR DEMO_SETUP TMPDIR, with PAYLOAD_TABLE naming
# the payload table the build read from payload/payload_table.h (ctest sets it).
set -uo pipefail
prog=$1 payload=$2 demo_setup=$3 tmp=$4
work=$tmp/Inst-Setup_Brimvale
fail() { echo "demo: FAILED: $*" >&2; exit 1; }
. "$(dirname "${BASH_SOURCE[0]}")/../tests/support/check.sh"  # await

mkdir -p "$tmp"
rm -f "$work/Setup.log"  # a run before this one may have left one
TMPDIR=$tmp "$prog" || fail "Setup_Brimvale ended with exit code $?"
[ -r "${PAYLOAD_TABLE:-}" ] || fail "PAYLOAD_TABLE names no payload table: '${PAYLOAD_TABLE:-}'"
rows=0
while read -r _ n _; do
  cmp -s "$payload/$n" "$work/$n" || fail "$work/$n is not the payload's $n"
  rows=$((rows + 1))
done <"$PAYLOAD_TABLE"
[ "$rows" -gt 0 ] || fail "the payload table $PAYLOAD_TABLE has no rows"
cmp -s "$demo_setup" "$work/Setup.exe" || fail "Setup.exe is not the demo setup program"

# The setup program runs on its own; Setup.log is its last word.
await grep -qs '^Fertig:' "$work/Setup.log"
grep -q '^Fertig: 4 von 4 Dateien installiert$' "$work/Setup.log" ||
  fail "the demo setup did not finish: $(cat "$work/Setup.log" 2>/dev/null)"
greeting=$("$work/Brimvale/brimvale") || fail "the installed program does not run"

echo "Setup_Brimvale wrote its eight files to $work:"
ls -l "$work" | sed 's/^/  /'
echo "The demo setup (Setup.exe) installed into $work/Brimvale and logged Setup.log:"
sed 's/^/  /' "$work/Setup.log"
echo "Running $work/Brimvale/brimvale: $greeting"
