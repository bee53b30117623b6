#!/usr/bin/env bash
# The hzl command line: exit codes, messages and the files it leaves. Usage: hzl_cli_test.sh HZL
set -u
hzl=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"

printf '!HZL\x0c\x00\x00\x00\xf6\xfb\xbd\xf2\x40\x20' >"$work/abc.hzl"

"$hzl" expand "$work/abc.hzl" "$work/abc.txt"; check "expand exit" 0 $?
check "expand output" abcabcabcabc "$(cat "$work/abc.txt")"

out=$("$hzl" test "$work/abc.hzl"); check "test exit" 0 $?
check "test prints the declared length" "$work/abc.hzl: 12 bytes" "$out"

err=$("$hzl" expand "$work/none.hzl" "$work/x" 2>&1); check "missing input exit" 1 $?
check "missing input text" "hzl: Lzrw1 : Inputfile $work/none.hzl not found !" "$err"
[ -e "$work/x" ]; check "missing input leaves no output" 1 $?

printf 'plain text' >"$work/plain.txt"
echo old >"$work/old"
err=$("$hzl" expand "$work/plain.txt" "$work/old" 2>&1); check "not a container exit" 1 $?
check "not a container text" "hzl: Lzrw1 : $work/plain.txt : NOT A COMPRESSED FILE !" "$err"
[ -e "$work/old" ]; check "not a container deletes the output" 1 $?

err=$("$hzl" test "$work/plain.txt" 2>&1); check "test of a non-container exit" 1 $?
check "test of a non-container text" "hzl: Lzrw1 : $work/plain.txt : NOT A COMPRESSED FILE !" "$err"

"$hzl" expand "$work/abc.hzl" "$work/abc.hzl" 2>/dev/null; check "output = input exit" 1 $?
check "output = input keeps the input" 14 "$(stat -c %s "$work/abc.hzl")"

"$hzl" --help >/dev/null; check "--help" 0 $?
"$hzl" --version | grep -q '^hzl [0-9]'; check "--version" 0 $?
"$hzl" 2>/dev/null; check "no command" 2 $?
"$hzl" frobnicate 2>/dev/null; check "unknown command" 2 $?
"$hzl" expand onlyone 2>/dev/null; check "missing operand" 2 $?

[ "$failures" -eq 0 ]
