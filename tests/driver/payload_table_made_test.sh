#!/usr/bin/env bash
# The pre-installer the build made (natively or for Windows) carries exactly the rows of the
# payload table, in its order, under its names and all sound, as preinst lists them: the
# build's rows (read from payload/payload_table.h by regex), preinst's (compiled from it) and
# the program's agree. Usage: payload_table_made_test.sh PREINST PROGRAM
set -uo pipefail
preinst=$1 program=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
. "$(dirname "${BASH_SOURCE[0]}")/../support/payload_table.sh"

listing=$("$preinst" list "$program") || fail "preinst list $program: exit $?"
expected=()
for i in "${!names[@]}"; do expected+=("${resources[$i]^^} ${names[$i]} ok"); done
# Each row: name, file name, size, state; the size is the program's own business.
mapfile -t listed < <(echo "$listing" | tail -n +2 | awk '{ print $1, $2, $4 }')
[ "${#listed[@]}" -eq "${#expected[@]}" ] ||
  fail "${#listed[@]} rows listed, the table has ${#expected[@]}: $listing"
for i in "${!expected[@]}"; do
  [ "${listed[$i]}" = "${expected[$i]}" ] || fail "row $((i + 1)): '${listed[$i]}', expected '${expected[$i]}'"
done
"$preinst" verify "$program" >/dev/null || fail "preinst verify $program"
echo "ok: ${#listed[@]} rows as in the table"
