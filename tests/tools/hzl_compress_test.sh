#!/usr/bin/env bash
# "hzl compress" as a user runs it: exit codes, messages, the default name, -f, and that a
# failure leaves no file behind. Usage: hzl_compress_test.sh HZL
set -u
hzl=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"
listing() { (cd "$work" && ls -A | tr '\n' ' '); }

printf 'abcabcabcabc' >"$work/abc.txt"
"$hzl" compress "$work/abc.txt" "$work/abc.hz_"; check "compress exit" 0 $?
check "compress writes the container" "21485a4c0c000000f6fbbdf24020" "$(od -An -tx1 "$work/abc.hz_" | tr -d ' \n')"

# Round trips at every level through expand, on a mixture of text, a binary and random bytes.
{ head -c 40000 "$hzl"; seq 1 3000; head -c 20000 /dev/urandom; printf '%*s' 5000 ''; } >"$work/mix"
for level in 1 2 3 4 5 6 7 8 9; do
  "$hzl" compress -$level -f "$work/mix" "$work/mix.hz_"; check "level $level exit" 0 $?
  "$hzl" expand "$work/mix.hz_" "$work/mix.out"
  cmp -s "$work/mix" "$work/mix.out"; check "level $level round trip" 0 $?
done

# The default name: the last character replaced by '_'.
printf 'payload payload payload' >"$work/Setup.exe"
"$hzl" compress "$work/Setup.exe"; check "default name exit" 0 $?
[ -f "$work/Setup.ex_" ]; check "default name is Setup.ex_" 0 $?
"$hzl" test "$work/Setup.ex_" >/dev/null; check "default name decodes" 0 $?

# An existing output is refused without -f and left as it was; -f replaces it.
echo old >"$work/old.hz_"
err=$("$hzl" compress "$work/abc.txt" "$work/old.hz_" 2>&1); check "existing output exit" 1 $?
check "existing output text" "hzl: $work/old.hz_: already exists; not overwritten" "$err"
check "existing output kept" old "$(cat "$work/old.hz_")"
"$hzl" compress -f "$work/abc.txt" "$work/old.hz_"; check "-f exit" 0 $?
cmp -s "$work/abc.hz_" "$work/old.hz_"; check "-f replaces the output" 0 $?

# -v reports the sizes and the ratio on stderr; stdout stays empty.
out=$("$hzl" compress -v9 "$work/abc.txt" "$work/v.hz_" 2>"$work/v.err"); check "-v exit" 0 $?
check "-v prints nothing on stdout" "" "$out"
check "-v report" "hzl: $work/abc.txt -> $work/v.hz_: 12 -> 14 bytes (116.7%)" "$(cat "$work/v.err")"

# Failures: exit 1, one line prefixed "hzl: ", and no file left behind.
before=$(listing)
err=$("$hzl" compress "$work/none" "$work/none.hz_" 2>&1); check "missing input exit" 1 $?
check "missing input text" "hzl: $work/none: cannot be opened for reading" "$err"
"$hzl" compress "$work/abc.txt" "$work/nofolder/x.hz_" 2>/dev/null; check "missing folder exit" 1 $?
mkdir "$work/dir.hz_"
"$hzl" compress -f "$work/abc.txt" "$work/dir.hz_" 2>/dev/null; check "output is a folder exit" 1 $?
rmdir "$work/dir.hz_"
check "failures leave no file behind" "$before" "$(listing)"

# A write that fails half-way (a file size limit, which root meets too) leaves nothing.
before=$(listing)
(trap "" XFSZ; ulimit -f 8; "$hzl" compress -f "$work/mix" "$work/big.hz_" 2>/dev/null); check "size limit exit" 1 $?
check "size limit leaves no file behind" "$before" "$(listing)"

# An input over 2147483647 bytes (a sparse file: nothing is written to the disk) is refused at
# once, before it is read.
before=$(listing)
truncate -s 2147483648 "$work/huge"
err=$("$hzl" compress "$work/huge" "$work/huge.hz_" 2>&1); check "too large exit" 1 $?
check "too large text" "hzl: $work/huge: too large for a container (more than 2147483647 bytes)" "$err"
rm -f "$work/huge"
check "too large leaves no file behind" "$before" "$(listing)"

# Usage errors: exit 2.
"$hzl" compress 2>/dev/null; check "no operand" 2 $?
"$hzl" compress a b c 2>/dev/null; check "three operands" 2 $?
"$hzl" compress -x "$work/abc.txt" 2>/dev/null; check "unknown option" 2 $?
"$hzl" compress "$work/abc.hz_" 2>/dev/null; check "name ending in _ without OUT" 2 $?
"$hzl" compress "" 2>/dev/null; check "an empty IN" 2 $?
"$hzl" compress "$work/abc.txt" "" 2>/dev/null; check "an empty OUT" 2 $?
"$hzl" compress --help | grep -q '^Usage: hzl compress'; check "compress --help" 0 $?
"$hzl" --help | grep -q 'compress'; check "--help names compress" 0 $?

[ "$failures" -eq 0 ]
