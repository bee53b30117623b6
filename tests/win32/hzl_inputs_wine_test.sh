#!/usr/bin/env bash
# hzl.exe's inputs under wine, on the Win32 file calls: a file that another process holds open
# for reading, sharing it with other readers, is read by every command (compress reads its input
# twice); one held without any sharing is refused, said plainly, and the next operand is still
# done; a device (NUL) is no regular file and is refused.
# Usage: hzl_inputs_wine_test.sh WINE_RUN PREFIX HOLD_FILE HZL_EXE
set -u
wine_run=$(realpath "$1") prefix=$2 hold_file=$3 hzl_exe=$4
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/../support/check.sh"
work=$(mktemp -d)
holders=()
release() {
  touch "$work/release"
  for holder in "${holders[@]}"; do wait "$holder" 2>/dev/null; done
  holders=()
  rm -f "$work/release"
}
trap 'release; rm -rf "$work"' EXIT
wine_path() { echo "Z:$(echo "$1" | tr / '\\')"; }
# hzl.exe with its output's CR LF as LF; standard error into the same capture.
hzl() {
  local out
  out=$(bash "$wine_run" "$prefix" "$hzl_exe" "$@" 2>&1)
  local rc=$?
  printf '%s' "$out" | tr -d '\r'
  return $rc
}
# Holds the existing FILE (share none or read) from another process until release.
hold() {  # hold FILE SHARE
  rm -f "$work/hold.out"
  bash "$wine_run" "$prefix" "$hold_file" "$2" "$(wine_path "$1")" 60 "$(wine_path "$work/release")" \
    >"$work/hold.out" 2>&1 &
  holders+=($!)
  await grep -qs '^held' "$work/hold.out" || { echo "FAIL could not hold $1: $(cat "$work/hold.out")"; exit 1; }
}

seq 1 3000 >"$work/text"
hzl compress -o "$work/text.hzl" "$work/text" >/dev/null || exit 1
cp "$work/text.hzl" "$work/free.hzl"
line="$work/text.hzl: $(stat -c %s "$work/text") bytes"

# Shared with readers: every command reads it.
hold "$work/text.hzl" read
hold "$work/text" read
out=$(hzl test "$work/text.hzl"); check "held for reading: test exit" 0 $?
check "held for reading: test output" "$line" "$out"
hzl expand "$work/text.hzl" "$work/out" >/dev/null; check "held for reading: expand exit" 0 $?
cmp -s "$work/text" "$work/out"; check "held for reading: expand output" 0 $?
hzl compress -o "$work/made.hzl" "$work/text" >/dev/null; check "held for reading: compress exit" 0 $?
cmp -s "$work/text.hzl" "$work/made.hzl"; check "held for reading: compress output" 0 $?
release

# Without sharing: refused, and the next operand is still tested.
hold "$work/text.hzl" none
out=$(hzl test "$work/text.hzl" "$work/free.hzl")
check "held without sharing: test exit" 1 $?
check "held without sharing: the message and the next operand" "hzl: $work/text.hzl: cannot be read now: another program holds it locked, as a writer does; try again when it is done
$work/free.hzl: $(stat -c %s "$work/text") bytes" "$out"
release

# A device by name.
out=$(hzl test NUL); check "NUL: exit" 1 $?
check "NUL: message" "hzl: NUL: is a character device, not a regular file; not read (a stream is read only as standard input)" "$out"

[ "$failures" -eq 0 ]
