#!/usr/bin/env bash
# hzl as gzip's users type it: -d, -t and -l for expand, test and list, the list command's table,
# long options shortened to any start that is theirs alone (and an ambiguous one refused), and
# expand never putting one container's expansion in the place of another container
# (hzl -d -f *.ex_). Runs on the native hzl and on hzl.exe under wine.
# Usage: hzl_spellings_test.sh HZL
set -u
hzl=$1
case $hzl in */*) hzl=$(cd "$(dirname "$hzl")" && pwd)/$(basename "$hzl") ;; esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
here=$(dirname "${BASH_SOURCE[0]}")
. "$here/../support/check.sh"
. "$here/hzl_helpers.sh"

# 12 bytes in a container of 14.
cp "$abc_container" "$work/abc.hzl"
printf 'abcabcabcabc' >"$work/abc.txt"
seq 1 3000 >"$work/text"
"$hzl" compress -o "$work/text.hzl" "$work/text" || exit 1
text_size=$(stat -c %s "$work/text") text_stored=$(stat -c %s "$work/text.hzl")
printf 'plain text' >"$work/plain.txt"
head -c 20 "$work/text.hzl" >"$work/cut.hzl"
printf '!HZL\0\0\0\0' >"$work/empty.hzl"

# The listing's lines as gzip -l prints them: stored size, declared length, the share saved.
row() { awk -v s="$1" -v d="$2" -v n="$3" 'BEGIN { printf "%12d %12d %5.1f%% %s\n", s, d, (d > 0 ? 100 * (d - s) / d : 0), n }'; }
header=$(printf '%12s %12s %6s %s' compressed uncompressed ratio container)

# --- what each spelling prints --------------------------------------------------------------
# label | arguments | exit | standard output (ABC: abc.hzl's row, TEXT: text.hzl's, TOTAL: both,
# EMPTY: an empty container's)
abc_row=$(row 14 12 "$work/abc.hzl")
text_row=$(row "$text_stored" "$text_size" "$work/text.hzl")
total_row=$(row $((14 + text_stored)) $((12 + text_size)) "(totals)")
empty_row=$(row 8 0 "$work/empty.hzl")
while IFS='|' read -r label args rc expected; do
  out=$(eval "\"\$hzl\" $args" 2>"$work/err")
  got=$?
  check "$label: exit" "$rc" "$got"
  [ "$got" = "$rc" ] || echo "     its standard error: $(cat "$work/err")"
  expected=${expected//HEADER/$header}
  expected=${expected//ABC/$abc_row}
  expected=${expected//TEXT/$text_row}
  expected=${expected//TOTAL/$total_row}
  expected=${expected//EMPTY/$empty_row}
  expected=${expected//WORK/$work}
  check "$label: output" "$(printf '%b' "$expected")" "$out"
done <<'EOF'
-t|-t "$work/abc.hzl"|0|WORK/abc.hzl: 12 bytes
--test|--test "$work/abc.hzl"|0|WORK/abc.hzl: 12 bytes
-tv in one cluster|-tv "$work/abc.hzl"|0|WORK/abc.hzl: 12 bytes, from a whole stream of 6 bytes
test -t|test -t "$work/abc.hzl"|0|WORK/abc.hzl: 12 bytes
-dc|-dc "$work/abc.hzl"|0|abcabcabcabc
-d -c|-d -c "$work/abc.hzl"|0|abcabcabcabc
-c -d, the letter after another option|-c -d "$work/abc.hzl"|0|abcabcabcabc
--decompress --stdout|--decompress --stdout "$work/abc.hzl"|0|abcabcabcabc
--uncompress -c|--uncompress -c "$work/abc.hzl"|0|abcabcabcabc
-d of standard input|-d <"$work/abc.hzl"|0|abcabcabcabc
expand -d|expand -d -c "$work/abc.hzl"|0|abcabcabcabc
-l|-l "$work/abc.hzl"|0|HEADER\nABC
list|list "$work/abc.hzl"|0|HEADER\nABC
--list, two containers and their totals|--list "$work/abc.hzl" "$work/text.hzl"|0|HEADER\nABC\nTEXT\nTOTAL
list -q: the rows alone|list -q "$work/abc.hzl" "$work/text.hzl"|0|ABC\nTEXT
-lq|-lq "$work/text.hzl"|0|TEXT
list of standard input|list <"$work/abc.hzl"|0|HEADER\n          14           12 -16.7% stdin
list of an empty container|list -q "$work/empty.hzl"|0|EMPTY
list of a non-container among containers|list "$work/abc.hzl" "$work/plain.txt" "$work/text.hzl"|1|HEADER\nABC\nTEXT\nTOTAL
list of a cut container|-l "$work/cut.hzl"|1|HEADER
--te, a start of --test|--te "$work/abc.hzl"|0|WORK/abc.hzl: 12 bytes
--l, a start of --list|--l -q "$work/abc.hzl"|0|ABC
--dec, a start of --decompress|--dec --std "$work/abc.hzl"|0|abcabcabcabc
--verb|test --verb "$work/abc.hzl"|0|WORK/abc.hzl: 12 bytes, from a whole stream of 6 bytes
--q|test --q "$work/abc.hzl" "$work/text.hzl"|0|
--t in test, where only --test starts so|test --t "$work/abc.hzl"|0|WORK/abc.hzl: 12 bytes
--out=OUT|expand --out="$work/by-prefix.txt" "$work/abc.hzl" && cat "$work/by-prefix.txt"|0|abcabcabcabc
--ou OUT|expand -f --ou "$work/by-prefix.txt" "$work/abc.hzl" && cat "$work/by-prefix.txt"|0|abcabcabcabc
--fo --no, two starts at once|expand --fo --no "$work/abc.hzl" "$work/by-prefix.txt" && cat "$work/by-prefix.txt"|0|abcabcabcabc
--std and --thr=1 of compress|compress --thr=1 --std "$work/abc.txt" >"$work/std.hzl" && cmp "$work/std.hzl" "$work/abc.hzl" && echo same|0|same
--be is -9|compress --be -o "$work/be.hzl" "$work/text" && "$hzl" compress -9 -o "$work/9.hzl" "$work/text" && cmp "$work/be.hzl" "$work/9.hzl" && echo same|0|same
--fas is -1|compress --fas -o "$work/fas.hzl" "$work/text" && "$hzl" compress -1 -o "$work/1.hzl" "$work/text" && cmp "$work/fas.hzl" "$work/1.hzl" && echo same|0|same
EOF
"$hzl" -l "$work/plain.txt" 2>"$work/err" >/dev/null
check "list of a non-container: message" "hzl: $work/plain.txt: not a container: it does not start with \"!HZL\"" "$(cat "$work/err")"
"$hzl" list "$work/cut.hzl" 2>"$work/err" >/dev/null
check_like "list of a cut container: message" "hzl: $work/cut.hzl: damaged*" "$(cat "$work/err")"
"$hzl" -d "$work/abc.hzl" "$work/by-d.txt"; check "-d IN OUT exit" 0 $?
check "-d IN OUT writes OUT" abcabcabcabc "$(cat "$work/by-d.txt")"

# --- usage errors, each with its text --------------------------------------------------------
while IFS='|' read -r label args message; do
  "$hzl" $args >/dev/null 2>"$work/err"
  check "$label: exit" 2 $?
  check "$label: message" "hzl: $message" "$(head -n 1 "$work/err")"
done <<'EOF'
an ambiguous start|compress --s x|option '--s' is ambiguous; possibilities: '--stdout' '--sync'
an ambiguous start in expand|expand --s x y|option '--s' is ambiguous; possibilities: '--stdout' '--sync'
an ambiguous start before the command is known|--t x|option '--t' is ambiguous; possibilities: '--threads' '--test'
a start of no option|test --frob x|unknown option '--frob'
a start of another command's option|test --fo x|unknown option '--fo'
a shortened option that needs its argument|expand x --out|option '--output' needs an argument
a shortened option with an argument it does not take|test --qu=yes x|option '--quiet' takes no argument
two gzip letters for different commands|-d -t x|-d and -t ask for different commands
-l and --decompress|-l --decompress x|-l and --decompress ask for different commands
gzip's -d to compress|compress -d x|unknown option '-d'
-t to list|list -t x|unknown option '-t'
options without a command|-v x|no command given (compress, expand, test, list; or gzip's -d, -t, -l)
EOF
"$hzl" -h >"$work/help"; check "-h alone: exit" 0 $?
grep -q '^Usage: hzl COMMAND' "$work/help"; check "-h alone: the general help" 0 $?
for word in list -d -t -l; do
  grep -q -e "[ (|]$word[ ,|)]" "$work/help"; check "the general help names $word" 0 $?
done
while IFS='|' read -r args usage; do
  "$hzl" $args >"$work/help"; check "$args: exit" 0 $?
  check "$args: the command's help" "$usage" "$(head -n 1 "$work/help")"
done <<'EOF'
-d -h|Usage: hzl expand [OPTION]... [IN [OUT]]
-t --help|Usage: hzl test [OPTION]... [IN]...
-l --he|Usage: hzl list [OPTION]... [IN]...
list --help|Usage: hzl list [OPTION]... [IN]...
EOF
"$hzl" --vers | grep -q '^hzl [0-9]'; check "--vers" 0 $?

# --- one container's expansion never takes another container's place -------------------------
# The gzip user's hzl -d -f *.ex_ with two matches, and every other way of naming the second as
# the output: refused, with or without -f, and both containers stay as they were.
cp "$work/text.hzl" "$work/B.ex_"
cp "$work/abc.hzl" "$work/A.ex_"
before=$(listing "$work")
while IFS='|' read -r label args; do
  err=$(eval "\"\$hzl\" $args" 2>&1)
  check "$label: exit" 1 $?
  check "$label: message" "hzl: $work/B.ex_: is itself a container; not replaced by the expansion of $work/A.ex_, not even with -f
hzl: did you mean to expand both? expand takes one IN and its OUT: expand each into a name of its own (hzl expand $work/A.ex_ OUT1; hzl expand $work/B.ex_ OUT2); to replace $work/B.ex_ all the same, remove it first" "$err"
  cmp -s "$work/B.ex_" "$work/text.hzl"; check "$label: B.ex_ unchanged" 0 $?
  cmp -s "$work/A.ex_" "$work/abc.hzl"; check "$label: A.ex_ unchanged" 0 $?
done <<'EOF'
-d -f A B|-d -f "$work/A.ex_" "$work/B.ex_"
expand -f A B|expand -f "$work/A.ex_" "$work/B.ex_"
expand A B, without -f|expand "$work/A.ex_" "$work/B.ex_"
expand -f -o B A|expand -f -o "$work/B.ex_" "$work/A.ex_"
expand --no-check -f A B|expand --no-check -f "$work/A.ex_" "$work/B.ex_"
EOF
"$hzl" -d -f "$work/A.ex_" "$work/B.ex_" "$work/text.hzl" 2>"$work/err"
check "three containers: exit" 2 $?
check "three containers: message" "hzl: expand takes one IN and its OUT, no more; to expand several containers, run it once for each" "$(head -n 1 "$work/err")"
check "nothing made, nothing changed" "$before" "$(listing "$work")"
cmp -s "$work/B.ex_" "$work/text.hzl"; check "B.ex_ still unchanged" 0 $?
# A file that is no container is still replaced with -f, also one that merely ends in _.
printf 'not a container' >"$work/C.ex_"
"$hzl" -d -f "$work/A.ex_" "$work/C.ex_"; check "-d -f over a file that is no container" 0 $?
check "-d -f over a file that is no container: replaced" abcabcabcabc "$(cat "$work/C.ex_")"

[ "$failures" -eq 0 ]
