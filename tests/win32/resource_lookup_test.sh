#!/usr/bin/env bash
# The program's lookup of its entries under wine against preinst's: a program whose FILE
# resources are renamed in place into odd directories (a name twice in two cases or in one, a
# name in lower case, two names out of order, the type twice), each run under wine asking
# FindResourceW(NULL, "TestN", "FILE") for the eight rows as the pre-installer asks; preinst list
# must show for every row the entry found there (its size), or the row missing, and verify
# refuses every odd one. Usage:
#   resource_lookup_test.sh WINE_RUN PREFIX PREINST FIND_RESOURCE_EXE PYTHON
set -u
wine_run=$1 prefix=$2 preinst=$3 probe=$4 python=$5
. "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"
d=$(mktemp -d)
trap 'rm -rf "$d"' EXIT
asked=(Test1 Test2 Test3 Test4 Test5 Test6 Test7 Test8)

# NAME RENAMES...: the program with each UTF-16 name FROM=TO (of one length) stored as TO.
variant() {
  local out=$d/$1.exe
  shift
  "$python" - "$probe" "$out" "$@" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
for pair in sys.argv[3:]:
    old, new = (s.encode("utf-16-le") for s in pair.split("="))
    at = data.find(old)
    assert at >= 0 and len(old) == len(new), pair
    data[at:at + len(old)] = new
open(sys.argv[2], "wb").write(data)
PY
}

# The size preinst list shows for each asked row ("-" for a row it lists as missing): the row
# whose stored name is the asked one in any case, not an unused entry.
listed() {
  "$preinst" list "$1" | awk -v names="${asked[*]}" '
    BEGIN { n = split(toupper(names), want, " ") }
    NR > 1 && $4 != "unused" && $4 != "missing" { size[toupper($1)] = $3 }
    END { for (i = 1; i <= n; i++) print (want[i] in size ? size[want[i]] : "-") }'
}

# The probe itself carries no checksum table and no containers, and an extra TESU7: verify refuses
# it for those alone. Each odd directory must add the problem its case names to them.
"$preinst" verify "$probe" | grep '^problem:' >"$d/as-made.txt"
check "as made: the probe's own problems are the table, the containers and TESU7" yes \
  "$(grep -q 'no checksum table' "$d/as-made.txt" && grep -q 'unknown entry TESU7' "$d/as-made.txt" &&
     ! grep -q 'sorted\|times\|upper case\|never read' "$d/as-made.txt" && echo yes)"
while IFS='|' read -r name renames problem; do
  # shellcheck disable=SC2086
  variant "$name" $renames || { check "$name: made" 0 1; continue; }
  found=$(bash "$wine_run" "$prefix" "$d/$name.exe" "${asked[@]}" | tr -d '\r')
  check "$name: preinst lists for each row what the program finds" "$found" "$(listed "$d/$name.exe")"
  "$preinst" verify "$d/$name.exe" > "$d/verify.txt" 2>&1
  check "$name: verify refuses it" 1 $?
  [ -n "$problem" ] || continue
  added=$(grep '^problem:' "$d/verify.txt" | grep -vxFf "$d/as-made.txt")
  check "$name: verify names it" yes "$(grep -qF -- "$problem" <<<"$added" && echo yes || echo "no: $added")"
done <<CASES
as made||
test7 beside TEST7|TESU7=test7|holds TEST7 2 times, in different cases (TEST7, test7)
TEST7 twice|TESU7=TEST7|holds TEST7 2 times
test3 in lower case|TEST3=test3|holds test3, not in upper case
TEST3 and TEST4 out of order|TEST3=TESX3 TEST4=TEST3 TESX3=TEST4|is not sorted as Windows' binary search needs (TEST4 before TEST3)
the type FILE twice|FILF=file|the table of resource types holds FILE 2 times, in different cases (FILE, file)
CASES

[ "$failures" -eq 0 ]
