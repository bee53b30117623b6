#!/usr/bin/env bash
# attach-payload from the command line: what it writes, and how it refuses bad arguments.
# Usage: attach_payload_cli_test.sh ATTACH_PAYLOAD
set -uo pipefail
tool=$1
d=$(mktemp -d)
trap 'rm -rf "$d"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

printf 'stub program' > "$d/stub"
printf 'one' > "$d/a"
: > "$d/empty"

# The output starts with the stub and the entries in the order given, then the directory; it is
# executable.
"$tool" "$d/stub" "$d/out" TEST1="$d/a" TEST2="$d/empty" TEST3="$d/a" || fail "exit $?"
[ -x "$d/out" ] || fail "not executable"
[ "$(head -c 18 "$d/out")" = "stub programoneone" ] || fail "layout: $(head -c 18 "$d/out")"
[ "$(tail -c 32 "$d/out" | head -c 8)" = HZLPAYLD ] || fail "no trailer"
grep -q TEST2 "$d/out" || fail "names not stored as given"

expect() {
  local want=$1; shift
  "$@" > "$d/o" 2> "$d/e"
  local rc=$?
  [ "$rc" -eq "$want" ] || fail "exit $rc, expected $want: $*"
}
expect 0 "$tool" --help
grep -q '^Usage: attach-payload STUB OUT NAME=FILE' "$d/o" || fail "help text"
expect 2 "$tool"
expect 2 "$tool" "$d/stub" "$d/out2"
expect 2 "$tool" "$d/stub" "$d/out2" TEST1
expect 2 "$tool" "$d/stub" "$d/out2" "=$d/a"
expect 2 "$tool" "$d/stub" "$d/out2" "TEST1="
expect 1 "$tool" "$d/missing" "$d/out2" TEST1="$d/a"
expect 1 "$tool" "$d/stub" "$d/out2" TEST1="$d/missing"
expect 1 "$tool" "$d/stub" "$d/no/such/dir/out" TEST1="$d/a"
[ ! -e "$d/out2" ] || fail "wrote an output despite the failure"
echo ok
