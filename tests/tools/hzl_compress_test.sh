#!/usr/bin/env bash
# "hzl compress" as a user runs it: exit codes, messages, the default name, several files, -o,
# -f, and that a failure leaves no file behind. Runs on the native hzl and on hzl.exe under wine.
# Usage: hzl_compress_test.sh HZL
set -u
hzl=$1
case $hzl in */*) hzl=$(cd "$(dirname "$hzl")" && pwd)/$(basename "$hzl") ;; esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
here=$(dirname "${BASH_SOURCE[0]}")
. "$here/../support/check.sh"
. "$here/hzl_helpers.sh"
listing() { (cd "$work" && ls -A | tr '\n' ' '); }

printf 'abcabcabcabc' >"$work/abc.txt"
"$hzl" compress -o "$work/abc.hz_" "$work/abc.txt"; check "compress exit" 0 $?
check "compress writes the container" "$(od -An -tx1 "$abc_container" | tr -d ' \n')" \
  "$(od -An -tx1 "$work/abc.hz_" | tr -d ' \n')"

# Round trips at every level through expand, on a mixture of text, a binary and random bytes.
{ head -c 40000 "$hzl"; seq 1 3000; head -c 20000 /dev/urandom; printf '%*s' 5000 ''; } >"$work/mix"
for level in 1 2 3 4 5 6 7 8 9; do
  "$hzl" compress -$level -f -o "$work/mix.hz_" "$work/mix"; check "level $level exit" 0 $?
  "$hzl" expand -f "$work/mix.hz_" "$work/mix.out"
  cmp -s "$work/mix" "$work/mix.out"; check "level $level round trip" 0 $?
done

# The default name: the last character replaced by '_'.
printf 'payload payload payload' >"$work/Setup.exe"
"$hzl" compress "$work/Setup.exe"; check "default name exit" 0 $?
[ -f "$work/Setup.ex_" ]; check "default name is Setup.ex_" 0 $?
"$hzl" test "$work/Setup.ex_" >/dev/null; check "default name decodes" 0 $?

# Several files in one call, each to its own container; one that fails does not stop the others.
printf 'one one one' >"$work/one.txt"
printf 'two two two' >"$work/two.txt"
err=$("$hzl" compress "$work/one.txt" "$work/missing.txt" "$work/two.txt" 2>&1); check "three files, one missing, exit" 1 $?
check_like "three files: the missing one" "hzl: $work/missing.txt: cannot be opened: ?*" "$err"
for name in one two; do
  check "three files: $name" "$name $name $name" "$("$hzl" expand -c "$work/$name.tx_")"
done
[ -e "$work/missing.tx_" ]; check "three files: nothing for the missing one" 1 $?
"$hzl" compress --fast -o "$work/fast.hz_" "$work/mix" && "$hzl" compress -1 -o "$work/one.hz_" "$work/mix"
cmp -s "$work/fast.hz_" "$work/one.hz_"; check "--fast is -1" 0 $?
"$hzl" compress --best -o "$work/best.hz_" "$work/mix" && "$hzl" compress -9 -o "$work/nine.hz_" "$work/mix"
cmp -s "$work/best.hz_" "$work/nine.hz_"; check "--best is -9" 0 $?
# Threads find the matches ahead of the parse; the mix spans two of the pieces they share out.
"$hzl" compress -o "$work/default.hz_" "$work/mix"
for threads in 1 2 4; do
  "$hzl" compress -T $threads -o "$work/t$threads.hz_" "$work/mix"; check "-T $threads exit" 0 $?
  cmp -s "$work/t$threads.hz_" "$work/default.hz_"; check "-T $threads: the same container" 0 $?
done
"$hzl" compress --threads=0 -9 -o "$work/t0.hz_" "$work/mix"
cmp -s "$work/t0.hz_" "$work/nine.hz_"; check "--threads=0 -9" 0 $?
err=$("$hzl" compress -T two -c "$work/abc.txt" 2>&1); check "-T two exit" 2 $?
check "-T two text" "hzl: invalid thread count 'two'
hzl: try 'hzl compress --help' for more information" "$err"
"$hzl" compress -k -o "$work/keep.hz_" "$work/abc.txt"; check "-k exit" 0 $?
check "-k keeps the input (as always)" abcabcabcabc "$(cat "$work/abc.txt")"

# An existing output is refused without -f and left as it was; -f replaces it.
echo old >"$work/old.hz_"
err=$("$hzl" compress -o "$work/old.hz_" "$work/abc.txt" 2>&1); check "existing output exit" 1 $?
check "existing output text" "hzl: $work/old.hz_: already exists; not overwritten (-f replaces it)" "$err"
check "existing output kept" old "$(cat "$work/old.hz_")"
"$hzl" compress -f -o "$work/old.hz_" "$work/abc.txt"; check "-f exit" 0 $?
cmp -s "$work/abc.hz_" "$work/old.hz_"; check "-f replaces the output" 0 $?

# -v reports the sizes and the ratio on stderr; stdout stays empty.
out=$("$hzl" compress -v9 -o "$work/v.hz_" "$work/abc.txt" 2>"$work/v.err"); check "-v exit" 0 $?
check "-v prints nothing on stdout" "" "$out"
check "-v report" "hzl: $work/abc.txt -> $work/v.hz_: 12 -> 14 bytes (116.7%)" "$(cat "$work/v.err")"

# Failures: exit 1, one line prefixed "hzl: ", and no file left behind.
before=$(listing)
err=$("$hzl" compress -o "$work/none.hz_" "$work/none" 2>&1); check "missing input exit" 1 $?
check_like "missing input text" "hzl: $work/none: cannot be opened: ?*" "$err"
err=$("$hzl" compress -o "$work/nofolder/x.hz_" "$work/abc.txt" 2>&1); check "missing folder exit" 1 $?
check_like "missing folder text" "hzl: $work/nofolder/x.hz_: cannot be created: ?*" "$err"
mkdir "$work/dir.hz_"
err=$("$hzl" compress -f -o "$work/dir.hz_" "$work/abc.txt" 2>&1); check "output is a folder exit" 1 $?
check "output is a folder text" "hzl: $work/dir.hz_: is a folder; not replaced" "$err"
rmdir "$work/dir.hz_"
# Onto itself, -f or not: refused, the input kept.
cp "$work/abc.txt" "$work/self"
err=$("$hzl" compress -f -o "$work/self" "$work/self" 2>&1); check "compress onto itself exit" 1 $?
check "compress onto itself text" "hzl: $work/self: is the input file itself; not overwritten" "$err"
check "compress onto itself keeps the input" abcabcabcabc "$(cat "$work/self")"
rm "$work/self"
check "failures leave no file behind" "$before" "$(listing)"

# A write that fails half-way (a file size limit, which root meets too) leaves nothing.
before=$(listing)
err=$(trap "" XFSZ; ulimit -f 8; "$hzl" compress -f -o "$work/big.hz_" "$work/mix" 2>&1); check "size limit exit" 1 $?
check_like "size limit text" "hzl: $work/big.hz_: write error: ?*" "$err"
check "size limit leaves no file behind" "$before" "$(listing)"

# An input over 2147483647 bytes (a sparse file: nothing is written to the disk) is refused at
# once, before it is read.
before=$(listing)
truncate -s 2147483648 "$work/huge"
err=$("$hzl" compress -o "$work/huge.hz_" "$work/huge" 2>&1); check "too large exit" 1 $?
check "too large text" "hzl: $work/huge: too large for a container (more than 2147483647 bytes)" "$err"
rm -f "$work/huge"
check "too large leaves no file behind" "$before" "$(listing)"

# The container declares the file's size: a file that grows while it is read is refused.
head -c 4000000 /dev/urandom >"$work/growing"
before=$(listing)
(while [ ! -e "$work/stop" ]; do printf 'more bytes\n' >>"$work/growing"; sleep 0.01; done) &
writer=$!
err=$("$hzl" compress -9 -o "$work/growing.hz_" "$work/growing" 2>&1)
rc=$?
touch "$work/stop"
wait $writer
rm -f "$work/stop"
check "a file that grows while it is read: exit" 1 $rc
check "a file that grows while it is read: text" "hzl: $work/growing: changed its size while it was read; nothing written" "$err"
check "a file that grows while it is read: no file behind" "$before" "$(listing)"
rm -f "$work/growing"

# Usage errors: exit 2.
before=$(listing)
"$hzl" compress -x "$work/abc.txt" 2>/dev/null; check "unknown option" 2 $?
"$hzl" compress "$work/abc.hz_" 2>/dev/null; check "name ending in _ without -o" 2 $?
"$hzl" compress "$work/abc.txt" "$work/abc.hz_" 2>/dev/null; check "a second file ending in _" 2 $?
"$hzl" compress "" 2>/dev/null; check "an empty IN" 2 $?
"$hzl" compress -o "" "$work/abc.txt" 2>/dev/null; check "an empty OUT" 2 $?
"$hzl" compress -o "$work/x" "$work/abc.txt" "$work/mix" 2>/dev/null; check "-o with two files" 2 $?
"$hzl" compress -c "$work/abc.txt" "$work/mix" 2>/dev/null; check "-c with two files" 2 $?
"$hzl" compress -c -o "$work/x" "$work/abc.txt" 2>/dev/null; check "-c and -o" 2 $?
"$hzl" compress -o 2>/dev/null; check "-o without its argument" 2 $?
check "usage errors leave no file behind" "$before" "$(listing)"
"$hzl" compress --help | grep -q '^Usage: hzl compress'; check "compress --help" 0 $?
"$hzl" --help | grep -q 'compress'; check "--help names compress" 0 $?

[ "$failures" -eq 0 ]
