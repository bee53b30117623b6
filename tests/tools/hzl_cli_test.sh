#!/usr/bin/env bash
# The hzl command line as a user of gzip, xz or zstd runs it: exit codes, messages, standard
# input and output, several files per call, and what is left in the folder. Runs on the native
# hzl and on hzl.exe under wine. Usage: hzl_cli_test.sh HZL
set -u
hzl=$1
case $hzl in */*) hzl=$(cd "$(dirname "$hzl")" && pwd)/$(basename "$hzl") ;; esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
here=$(dirname "${BASH_SOURCE[0]}")
. "$here/../support/check.sh"
. "$here/hzl_helpers.sh"

cp "$abc_container" "$work/abc.hzl"
printf 'abcabcabcabc' >"$work/abc.txt"
seq 1 3000 >"$work/text"
"$hzl" compress -o "$work/text.hzl" "$work/text" || exit 1

# --- expand and test ------------------------------------------------------------------------
"$hzl" expand "$work/abc.hzl" "$work/out.txt"; check "expand exit" 0 $?
check "expand output" abcabcabcabc "$(cat "$work/out.txt")"
"$hzl" expand -o "$work/out-o.txt" "$work/abc.hzl"; check "expand -o exit" 0 $?
check "expand -o output" abcabcabcabc "$(cat "$work/out-o.txt")"
out=$("$hzl" test "$work/abc.hzl"); check "test exit" 0 $?
check "test prints the declared length" "$work/abc.hzl: 12 bytes" "$out"

# Several inputs per test; a bad one among them fails the call, and the others are still tested.
printf 'plain text' >"$work/plain.txt"
out=$("$hzl" test "$work/abc.hzl" "$work/plain.txt" "$work/text.hzl" 2>"$work/err"); check "test of three, one bad" 1 $?
check "test of three: the good ones" "$work/abc.hzl: 12 bytes
$work/text.hzl: $(stat -c %s "$work/text") bytes" "$out"
check "test of three: the bad one" "hzl: $work/plain.txt: not a container: it does not start with \"!HZL\"" "$(cat "$work/err")"
out=$("$hzl" test -q "$work/abc.hzl" "$work/text.hzl"); check "test -q exit" 0 $?
check "test -q prints nothing" "" "$out"
out=$("$hzl" test -v "$work/abc.hzl"); check "test -v exit" 0 $?
check "test -v" "$work/abc.hzl: 12 bytes, from a whole stream of 6 bytes" "$out"

# --- standard input and output --------------------------------------------------------------
out=$("$hzl" expand -c "$work/abc.hzl"); check "expand -c exit" 0 $?
check "expand -c writes standard output" abcabcabcabc "$out"
out=$("$hzl" expand <"$work/abc.hzl"); check "expand of standard input exit" 0 $?
check "expand of standard input to standard output" abcabcabcabc "$out"
out=$("$hzl" expand - <"$work/abc.hzl"); check "expand - exit" 0 $?
check "expand - writes standard output" abcabcabcabc "$out"
"$hzl" expand - "$work/from-stdin.txt" <"$work/abc.hzl"; check "expand - OUT exit" 0 $?
check "expand - OUT" abcabcabcabc "$(cat "$work/from-stdin.txt")"
out=$("$hzl" expand "$work/abc.hzl" -); check "expand IN - writes standard output" abcabcabcabc "$out"
out=$("$hzl" expand -o - "$work/abc.hzl"); check "expand -o - writes standard output" abcabcabcabc "$out"
"$hzl" compress -o - "$work/abc.txt" | cmp -s - "$work/abc.hzl"; check "compress -o - writes standard output" 0 $?
[ -e "$work/-" ]; check "no file named -" 1 $?
out=$("$hzl" test - <"$work/abc.hzl"); check "test - exit" 0 $?
check "test - names stdin" "stdin: 12 bytes" "$out"
out=$("$hzl" test <"$work/abc.hzl"); check "test without IN reads standard input" "stdin: 12 bytes" "$out"
"$hzl" compress <"$work/text" >"$work/piped.hzl"; check "compress of standard input exit" 0 $?
# Under wine the runner turns CR LF into LF on standard output, which garbles a container there;
# the small ones below hold no CR.
printf 'a\r\nb' >"$work/crlf"
"$hzl" compress -o "$work/crlf.hzl" "$work/crlf"
binary_stdout=$("$hzl" expand -c "$work/crlf.hzl" | cmp -s - "$work/crlf" && echo yes || echo no)
if [ "$binary_stdout" = yes ]; then
  cmp -s "$work/piped.hzl" "$work/text.hzl"; check "compress of standard input writes the container" 0 $?
  "$hzl" compress - <"$work/text" | "$hzl" expand - | cmp -s - "$work/text"; check "a pipe through both" 0 $?
else
  echo "skip: this runner changes bytes on standard output; no large container through it"
fi
"$hzl" compress -c "$work/abc.txt" | cmp -s - "$work/abc.hzl"; check "compress -c" 0 $?
"$hzl" compress -o "$work/named.hzl" - <"$work/abc.txt"; check "compress -o OUT -" 0 $?
cmp -s "$work/named.hzl" "$work/abc.hzl"; check "compress -o OUT - writes OUT" 0 $?
"$hzl" expand --no-check -c "$work/abc.hzl" | cmp -s - "$work/abc.txt"; check "expand --no-check -c" 0 $?
"$hzl" expand --no-check <"$work/text.hzl" | cmp -s - "$work/text"; check "expand --no-check of standard input" 0 $?
out=$("$hzl" test --no-check <"$work/abc.hzl"); check "test --no-check of standard input" "stdin: 12 bytes" "$out"

# -- ends the options: a file named like one.
printf 'abcabcabcabc' >"$work/-v"
(cd "$work" && "$hzl" compress -- -v); check "compress -- -v exit" 0 $?
cmp -s "$work/-_" "$work/abc.hzl"; check "compress -- -v writes -_" 0 $?

# --- an existing output ---------------------------------------------------------------------
# The arguments swapped: nothing is touched.
echo old >"$work/old"
before=$(listing "$work")
cp "$work/text.hzl" "$work/text.hzl.copy"
err=$("$hzl" expand "$work/text" "$work/text.hzl" 2>&1); check "expand with swapped arguments exit" 1 $?
check "expand with swapped arguments text" "hzl: $work/text.hzl: is itself a container; not replaced by the expansion of $work/text, not even with -f
hzl: did you mean to expand both? expand takes one IN and its OUT: expand each into a name of its own (hzl expand $work/text OUT1; hzl expand $work/text.hzl OUT2); to replace $work/text.hzl all the same, remove it first" "$err"
cmp -s "$work/text.hzl" "$work/text.hzl.copy"; check "expand with swapped arguments keeps the container" 0 $?
rm "$work/text.hzl.copy"
err=$("$hzl" expand "$work/abc.hzl" "$work/old" 2>&1); check "expand over a file exit" 1 $?
check "expand over a file text" "hzl: $work/old: already exists; not overwritten (-f replaces it)" "$err"
check "expand over a file keeps it" old "$(cat "$work/old")"
"$hzl" expand -f "$work/abc.hzl" "$work/old"; check "expand -f over a file exit" 0 $?
check "expand -f replaces it" abcabcabcabc "$(cat "$work/old")"
err=$("$hzl" expand -f "$work/plain.txt" "$work/old" 2>&1); check "expand -f of a non-container exit" 1 $?
check "expand -f of a non-container keeps the output" abcabcabcabc "$(cat "$work/old")"
check "no file left behind" "$before" "$(listing "$work")"

# --- failures: exit 1, one message naming the file and the system's reason -------------------
before=$(listing "$work")
err=$("$hzl" expand "$work/none.hzl" "$work/x" 2>&1); check "missing input exit" 1 $?
check_like "missing input text" "hzl: $work/none.hzl: cannot be opened: ?*" "$err"
err=$("$hzl" test "$work/none.hzl" 2>&1); check "test of a missing input exit" 1 $?
check_like "test of a missing input text" "hzl: $work/none.hzl: cannot be opened: ?*" "$err"
err=$("$hzl" expand "$work/abc.hzl" "$work/nofolder/x" 2>&1); check "missing folder exit" 1 $?
check_like "missing folder text" "hzl: $work/nofolder/x: cannot be created: ?*" "$err"
err=$("$hzl" expand "$work/abc.hzl" "$work/abc.hzl" 2>&1); check "output = input exit" 1 $?
check "output = input text" "hzl: $work/abc.hzl: is the input file itself; not overwritten" "$err"
err=$("$hzl" expand -f "$work/abc.hzl" "$work/abc.hzl" 2>&1); check "output = input with -f exit" 1 $?
check "output = input keeps the input" 14 "$(stat -c %s "$work/abc.hzl")"
mkdir "$work/dir"
err=$("$hzl" expand -f "$work/abc.hzl" "$work/dir" 2>&1); check "output is a folder exit" 1 $?
check "output is a folder text" "hzl: $work/dir: is a folder; not replaced" "$err"
err=$("$hzl" test "$work/dir" 2>&1); check "input is a folder exit" 1 $?
check "input is a folder text" "hzl: $work/dir: is a folder" "$err"
rmdir "$work/dir"
err=$("$hzl" expand "$work/plain.txt" "$work/x" 2>&1); check "not a container exit" 1 $?
check "not a container text" "hzl: $work/plain.txt: not a container: it does not start with \"!HZL\"" "$err"
check "failures leave no file behind" "$before" "$(listing "$work")"

# --- usage: exit 2 --------------------------------------------------------------------------
usage() {
  local label=$1
  shift
  "$hzl" "$@" >/dev/null 2>"$work/usage.err"
  check "$label exit" 2 $?
  check_like "$label says how to get help" "hzl: *
hzl: try 'hzl*--help' for more information" "$(cat "$work/usage.err")"
}
usage "no command"
usage "unknown command" frobnicate
usage "unknown option" test --frobnicate "$work/abc.hzl"
usage "an option of another command" test -f "$work/abc.hzl"
usage "expand without an output" expand "$work/abc.hzl"
usage "expand with three operands" expand "$work/abc.hzl" "$work/a" "$work/b"
usage "expand -c and OUT" expand -c "$work/abc.hzl" "$work/a"
usage "expand -o and OUT" expand -o "$work/a" "$work/abc.hzl" "$work/b"
usage "expand -o without its argument" expand "$work/abc.hzl" -o
usage "an empty IN" expand "" "$work/a"
usage "an option with an argument it does not take" test --quiet=yes "$work/abc.hzl"
rm -f "$work/a" "$work/b"

"$hzl" --help >"$work/help"; check "--help exit" 0 $?
for option in -c --stdout -o --output -f --force -k --keep -q --quiet -v --verbose --no-check --sync -- --version; do
  grep -q -e " $option[ ,=]" -e " $option\$" "$work/help"; check "--help lists $option" 0 $?
done
for command in compress expand test; do
  "$hzl" $command --help | grep -q "^Usage: hzl $command"; check "$command --help" 0 $?
done
"$hzl" --version | grep -q '^hzl [0-9][0-9.]*$'; check "--version" 0 $?
"$hzl" -V | grep -q '^hzl [0-9]'; check "-V" 0 $?

[ "$failures" -eq 0 ]
