#!/usr/bin/env bash
# The hzl command line: exit codes, messages and the files it leaves. Usage: hzl_cli_test.sh HZL
set -u
hzl=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"
listing() { (cd "$work" && ls -A | tr '\n' ' '); }

printf '!HZL\x0c\x00\x00\x00\xf6\xfb\xbd\xf2\x40\x20' >"$work/abc.hzl"

"$hzl" expand "$work/abc.hzl" "$work/abc.txt"; check "expand exit" 0 $?
check "expand output" abcabcabcabc "$(cat "$work/abc.txt")"

out=$("$hzl" test "$work/abc.hzl"); check "test exit" 0 $?
check "test prints the declared length" "$work/abc.hzl: 12 bytes" "$out"

err=$("$hzl" expand "$work/none.hzl" "$work/x" 2>&1); check "missing input exit" 1 $?
check "missing input text" "hzl: Lzrw1 : Inputfile $work/none.hzl not found !" "$err"
[ -e "$work/x" ]; check "missing input leaves no output" 1 $?

# A failed expansion leaves an existing output as it was and nothing else behind.
printf 'plain text' >"$work/plain.txt"
echo old >"$work/old"
before=$(listing)
err=$("$hzl" expand "$work/plain.txt" "$work/old" 2>&1); check "not a container exit" 1 $?
check "not a container text" "hzl: Lzrw1 : $work/plain.txt : NOT A COMPRESSED FILE !" "$err"
check "not a container keeps the output" old "$(cat "$work/old")"
check "not a container leaves no file behind" "$before" "$(listing)"

# A good one replaces it whole.
"$hzl" expand "$work/abc.hzl" "$work/old"; check "expand over a file exit" 0 $?
check "expand over a file replaces it" abcabcabcabc "$(cat "$work/old")"
check "expand over a file leaves no file behind" "$before" "$(listing)"

err=$("$hzl" test "$work/plain.txt" 2>&1); check "test of a non-container exit" 1 $?
check "test of a non-container text" "hzl: Lzrw1 : $work/plain.txt : NOT A COMPRESSED FILE !" "$err"

before=$(listing)
err=$("$hzl" expand "$work/abc.hzl" "$work/abc.hzl" 2>&1); check "output = input exit" 1 $?
check "output = input text" "hzl: Lzrw1 : Outputfile $work/abc.hzl can not be opened !" "$err"
check "output = input keeps the input" 14 "$(stat -c %s "$work/abc.hzl")"
mkdir "$work/dir"
"$hzl" expand "$work/abc.hzl" "$work/dir" 2>/dev/null; check "output is a folder exit" 1 $?
rmdir "$work/dir"
"$hzl" expand "$work/abc.hzl" "$work/nofolder/x" 2>/dev/null; check "missing folder exit" 1 $?
check "failures leave no file behind" "$before" "$(listing)"

"$hzl" --help >/dev/null; check "--help" 0 $?
"$hzl" --version | grep -q '^hzl [0-9]'; check "--version" 0 $?
"$hzl" 2>/dev/null; check "no command" 2 $?
"$hzl" frobnicate 2>/dev/null; check "unknown command" 2 $?
"$hzl" expand onlyone 2>/dev/null; check "missing operand" 2 $?

[ "$failures" -eq 0 ]
