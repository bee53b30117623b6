#!/usr/bin/env bash
# preinst make and verify check every container entry of the payload, with the words of
# `hzl test`: the demo payload's Setup.ex_ cut by 1 to 20 bytes, a plain text as a container, a
# container with bytes behind its stream; each refused by make (exit 1, nothing written, the entry,
# its file name and hzl test's text named) and reported by verify in a pre-installer that
# attach-payload made unchecked.
# Usage: preinst_containers_test.sh PREINST HZL STUB ATTACH_PAYLOAD DEMO_PAYLOAD_DIR
set -uo pipefail
preinst=$1 hzl=$2 stub=$3 attach=$4 demo=$5
d=$(mktemp -d)
trap 'rm -rf "$d"' EXIT
. "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"
. "$(dirname "${BASH_SOURCE[0]}")/../support/payload_table.sh"
R=("${resources[@]^^}")

# The row of a file name of the table.
row_of() {
  local i
  for i in "${!names[@]}"; do [ "${names[$i]}" = "$1" ] && { echo "$i"; return; }; done
  echo "no row $1" >&2
  exit 1
}

# refused ROW FILE LABEL: FILE in ROW of the demo payload is refused by make, and verify of a
# pre-installer that carries it reports it, both with the damage hzl test gives for FILE.
refused() {
  local row=$1 file=$2 label=$3
  "$hzl" test "$file" >/dev/null 2>"$d/hzl.err"
  check "$label: hzl test refuses it" 1 $?
  local damage
  damage=$(sed -n "s|^hzl: $file: ||p" "$d/hzl.err")
  check "$label: hzl test names the damage" yes "$([ -n "$damage" ] && echo yes || cat "$d/hzl.err")"

  rm -rf "$d/in"; mkdir "$d/in"; cp "$demo"/* "$d/in/"
  cp "$file" "$d/in/${names[$row]}"
  payload_rows "$d/in"
  rm -f "$d/new"
  "$preinst" make "$stub" "$d/new" "${table_rows[@]}" >/dev/null 2>"$d/make.err"
  check "$label: make refuses it" 1 $?
  check "$label: make says what hzl test says" \
    "preinst: ${R[$row]} (${names[$row]}) $d/in/${names[$row]}: $damage" "$(cat "$d/make.err")"
  check "$label: make wrote nothing" no "$([ -e "$d/new" ] && echo yes || echo no)"

  "$attach" "$stub" "$d/carrier" "${table_rows[@]}" || { check "$label: attach-payload" 0 $?; return; }
  "$preinst" verify "$d/carrier" >"$d/verify.out" 2>"$d/verify.err"
  check "$label: verify reports it" 1 $?
  check "$label: verify's problem" "problem: entry ${R[$row]} (${names[$row]}): $damage" \
    "$(grep '^problem: ' "$d/verify.out")"
  check "$label: verify counts it" "preinst: $d/carrier: 1 problem(s)" "$(cat "$d/verify.err")"
}

setup_row_=$(row_of "$setup_ex_")
setup=$demo/$setup_ex_
size=$(stat -c %s "$setup")
# The demo payload as it is: made and verified.
payload_rows "$demo"
"$preinst" make "$stub" "$d/whole" "${table_rows[@]}"
check "the demo payload is made" 0 $?
"$preinst" verify "$d/whole" >"$d/out"
check "the demo payload verifies" 0 $?

for cut in $(seq 1 20); do
  head -c $((size - cut)) "$setup" >"$d/cut.ex_"
  refused "$setup_row_" "$d/cut.ex_" "$setup_ex_ cut by $cut"
done

# Every other container row too: a plain text, and a container with bytes behind its stream.
printf '#!/bin/sh\necho not a program\n' >"$d/script"
for i in "${!forms[@]}"; do
  [ "${forms[$i]}" = Container ] || continue
  refused "$i" "$d/script" "a plain text as ${names[$i]}"
done
last=
for i in "${!forms[@]}"; do [ "${forms[$i]}" = Container ] && last=$i; done
{ cat "$demo/${names[$last]}"; printf '\0\0\0'; } >"$d/trailing"
refused "$last" "$d/trailing" "${names[$last]} with 3 bytes behind its stream"
# Up to 2 bytes behind the stream are an archiver's padding, for make as for hzl test.
{ cat "$demo/${names[$last]}"; printf '\0\0'; } >"$d/padded"
rm -rf "$d/in"; mkdir "$d/in"; cp "$demo"/* "$d/in/"; cp "$d/padded" "$d/in/${names[$last]}"
"$hzl" test -q "$d/padded"
check "2 padding bytes: hzl test takes them" 0 $?
"$preinst" make "$stub" "$d/padded-made" --from "$d/in"
check "2 padding bytes: make takes them" 0 $?
"$preinst" verify "$d/padded-made" >/dev/null
check "2 padding bytes: verify takes them" 0 $?

[ "$failures" -eq 0 ]
