#!/usr/bin/env bash
# hzl's inputs and its standard output on POSIX: readers that share a file (another hzl, a holder
# of a shared lock), a writer's exclusive lock, an input that changes while it is read, what is
# not a regular file (never read by name, never waited for), and a standard output that is
# closed or full. Every case checks the exit status and the message.
# Usage: hzl_inputs_test.sh CASE HZL
# CASE: readers | kinds | changed | stdout
set -u
case_name=$1 hzl=$2
work=$(mktemp -d)
here=$(dirname "${BASH_SOURCE[0]}")
. "$here/../support/check.sh"
. "$here/hzl_helpers.sh"
ulimit -c 0
# Background helpers of a case are ended on the way out, whatever happened.
helpers=()
trap 'for p in "${helpers[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$work"' EXIT

seq 1 20000 >"$work/text"
"$hzl" compress -o "$work/text.hzl" "$work/text" || exit 1
text_line="$work/text.hzl: $(stat -c %s "$work/text") bytes"

# A container whose expansion (some 6 MB) is far more than a pipe holds: hzl expand -c into a
# pipe nobody reads is held in the middle of its input for as long as the test wants.
big() {
  seeded_bytes 3000000 big >"$work/big"
  seq 1 500000 >>"$work/big"
  "$hzl" compress -1 -o "$work/big.hzl" "$work/big" || exit 1
}
# Whether a lock (flock) of MODE (READ: shared, WRITE: exclusive) is held on FILE, by process PID
# if given: /proc/locks names the mode, the taker's pid and the file's inode.
holds_lock() {
  local inode
  inode=$(stat -c %i "$2")
  awk -v mode="$1" -v inode="$inode" -v pid="${3:-}" '
    $2 == "FLOCK" && $4 == mode && (pid == "" || $5 == pid) {
      n = split($6, f, ":"); if (f[n] == inode) found = 1
    }
    END { exit !found }' /proc/locks
}
# Holds a lock of MODE (-s or -x) on FILE in a process of its own until it is killed (its pid is
# added to helpers): flock(1) locks the descriptor, and the shell that holds it becomes sleep.
hold() {
  (exec 5<"$2" && flock "$1" 5 && exec sleep 600) &
  helpers+=($!)
  await holds_lock "$([ "$1" = -s ] && echo READ || echo WRITE)" "$2"
}
# Starts hzl expand -c FILE into the pipe $work/held.pipe, whose reader (descriptor 4 of this
# shell) reads nothing until release_reader: the expansion stops when the pipe is full, with FILE
# open and locked. Sets reader_pid.
start_held_reader() {
  rm -f "$work/held.pipe"
  mkfifo "$work/held.pipe"
  "$hzl" expand -c "$1" >"$work/held.pipe" 2>"$work/held.err" &
  reader_pid=$!
  helpers+=("$reader_pid")
  exec 4<"$work/held.pipe"
  await holds_lock READ "$1" "$reader_pid"
}
# Reads the held expansion to its end into $work/held.out, and answers its exit status.
release_reader() {
  cat <&4 >"$work/held.out"
  exec 4<&-
  wait "$reader_pid"
}

case $case_name in
readers)
  # Readers never shut each other out: a second hzl while the first is in the middle of reading
  # the same container, and every command while another process holds a shared lock on its
  # input.
  big
  big_line="$work/big.hzl: $(stat -c %s "$work/big") bytes"
  alone=$("$hzl" list -q "$work/big.hzl")  # what list says with no other reader
  start_held_reader "$work/big.hzl"
  check "the first reader holds the container, shared" 0 $?
  while IFS='|' read -r label command expected; do
    out=$(eval "$command" 2>&1)
    check "$label, while another hzl reads it: exit" 0 $?
    expected=${expected//WORK/$work}
    expected=${expected//ALONE/$alone}
    check "$label, while another hzl reads it: output" "${expected//BIG/$(stat -c %s "$work/big")}" "$out"
  done <<'EOF'
test|"$hzl" test "$work/big.hzl"|WORK/big.hzl: BIG bytes
test -t|"$hzl" -t "$work/big.hzl"|WORK/big.hzl: BIG bytes
list -q|"$hzl" list -q "$work/big.hzl"|ALONE
expand to a file|"$hzl" expand -f "$work/big.hzl" "$work/big.second" && cmp "$work/big" "$work/big.second" && echo same|same
EOF
  release_reader
  check "the first reader ends well" 0 $?
  cmp -s "$work/big" "$work/held.out"; check "the first reader's expansion" 0 $?
  check "the first reader says nothing" "" "$(cat "$work/held.err")"
  check "the container is as it was" "$big_line" "$("$hzl" test "$work/big.hzl")"

  # Held by another process: under a shared lock every command reads it; under an exclusive
  # lock (a writer's, as the file routines take it) it is refused, said plainly, and the next
  # operand is still done.
  for lock in shared exclusive; do
    flag=-s
    [ $lock = exclusive ] && flag=-x
    hold $flag "$work/text.hzl"; check "$lock lock on the container: held" 0 $?
    hold $flag "$work/text"; check "$lock lock on the file: held" 0 $?
    out=$("$hzl" test "$work/text.hzl" 2>&1)
    rc=$?
    rm -f "$work/text.out" "$work/text.made"
    "$hzl" expand "$work/text.hzl" "$work/text.out" 2>/dev/null
    rc_expand=$?
    "$hzl" compress -o "$work/text.made" "$work/text" 2>/dev/null
    rc_compress=$?
    if [ $lock = shared ]; then
      check "shared lock: test exit" 0 $rc
      check "shared lock: test output" "$text_line" "$out"
      check "shared lock: expand exit" 0 $rc_expand
      cmp -s "$work/text" "$work/text.out"; check "shared lock: expand output" 0 $?
      check "shared lock: compress exit (the check reads it again)" 0 $rc_compress
      cmp -s "$work/text.hzl" "$work/text.made"; check "shared lock: compress output" 0 $?
    else
      check "exclusive lock: test exit" 1 $rc
      check "exclusive lock: test message" "hzl: $work/text.hzl: cannot be read now: another program holds it locked, as a writer does; try again when it is done" "$out"
      check "exclusive lock: expand exit" 1 $rc_expand
      check "exclusive lock: compress exit" 1 $rc_compress
      check "exclusive lock: nothing made" "" "$(ls "$work/text.out" "$work/text.made" 2>/dev/null)"
      cp "$work/text.hzl" "$work/free.hzl"
      out=$("$hzl" test "$work/text.hzl" "$work/free.hzl" 2>/dev/null)
      check "exclusive lock: the next operand is tested" 1 $?
      check "exclusive lock: the next operand's line" "$work/free.hzl: $(stat -c %s "$work/text") bytes" "$out"
    fi
    for p in "${helpers[@]}"; do kill "$p" 2>/dev/null; done
    wait 2>/dev/null
    helpers=()
  done
  ;;

kinds)
  # Only a regular file is read by name, also through a symbolic link; anything else is refused
  # at once (a FIFO is never waited for), the next operand is still done, and standard input
  # may be any stream.
  mkfifo "$work/fifo"
  ln -s "$work/fifo" "$work/fifo-link"
  ln -s /dev/zero "$work/zero-link"
  kinds=(
    "fifo|a named pipe (FIFO)"
    "fifo-link|a symbolic link to a named pipe (FIFO)"
    "zero-link|a symbolic link to a character device"
    "/dev/null|a character device"
  )
  if command -v python3 >/dev/null; then
    python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$work/socket" &&
      kinds+=("socket|a socket")
  else
    echo "note: no python3, no socket made"
  fi
  if [ "$(id -u)" -eq 0 ]; then
    mknod "$work/block" b 7 250 && kinds+=("block|a block device")
  else
    echo "note: not root, no block device made"
  fi
  for entry in "${kinds[@]}"; do
    name=${entry%%|*} what=${entry#*|}
    [[ $name == /* ]] || name=$work/$name
    why="hzl: $name: is $what, not a regular file; not read (a stream is read only as standard input)"
    while IFS='|' read -r command args; do
      rm -f "$work/out"
      err=$(eval "timeout 10 \"\$hzl\" $command $args" 2>&1)
      check "$command of $name: exit" 1 $?
      check "$command of $name: message" "$why" "$err"
    done <<'EOF'
test|"$name"
expand|"$name" "$work/out"
compress|-o "$work/out" "$name"
list|-q "$name"
EOF
    check "$name: nothing made" "" "$(ls "$work/out" 2>/dev/null)"
    out=$(timeout 10 "$hzl" test "$name" "$work/text.hzl" 2>/dev/null)
    check "$name, then a container: exit" 1 $?
    check "$name, then a container: the container is tested" "$text_line" "$out"
  done
  [ -p "$work/fifo" ]; check "the FIFO stays" 0 $?

  # Standard input: a FIFO, a pipe, a character device.
  (timeout 10 cat "$work/text.hzl" >"$work/fifo") &
  out=$(timeout 10 "$hzl" test <"$work/fifo"); check "a FIFO as standard input: exit" 0 $?
  check "a FIFO as standard input: output" "stdin: $(stat -c %s "$work/text") bytes" "$out"
  wait
  cat "$work/text" | "$hzl" compress | "$hzl" expand | cmp -s - "$work/text"
  check "pipes as standard input" 0 $?
  err=$(timeout 10 "$hzl" test </dev/zero 2>&1); check "/dev/zero as standard input is read: exit" 1 $?
  check "/dev/zero as standard input is read: message" "hzl: stdin: not a container: it does not start with \"!HZL\"" "$err"
  ;;

changed)
  # A file that changes while hzl reads it is refused: its time, its size, or another file put
  # under its name. hzl expand -c is held in the middle of the input while it changes.
  big
  cp "$work/big.hzl" "$work/big.keep"
  while IFS='|' read -r label change; do
    cp -p "$work/big.keep" "$work/big.hzl"
    start_held_reader "$work/big.hzl"
    eval "$change"
    release_reader
    check "$label: exit" 1 $?
    check "$label: message" "hzl: $work/big.hzl: changed while it was read (its size, its time or the file under its name); what went to standard output is not to be trusted" "$(cat "$work/held.err")"
  done <<'EOF'
its time|touch -d '2001-02-03 04:05:06' "$work/big.hzl"
its size|printf 'x' >>"$work/big.hzl"
another file under its name|cp "$work/big.keep" "$work/other.hzl" && mv "$work/other.hzl" "$work/big.hzl"
EOF
  # Left alone, the same expansion is whole.
  cp -p "$work/big.keep" "$work/big.hzl"
  start_held_reader "$work/big.hzl"
  release_reader
  check "unchanged: exit" 0 $?
  cmp -s "$work/big" "$work/held.out"; check "unchanged: the expansion" 0 $?

  # compress: a file whose time changes (its bytes and size staying) while it is encoded.
  head -c 4000000 /dev/urandom >"$work/touched"
  before=$(listing "$work")
  (while [ ! -e "$work/stop" ]; do touch "$work/touched"; sleep 0.01; done) &
  toucher=$!
  helpers+=("$toucher")
  err=$("$hzl" compress -9 -o "$work/touched.hzl" "$work/touched" 2>&1)
  rc=$?
  touch "$work/stop"
  wait "$toucher"
  rm -f "$work/stop"
  check "compress of a file touched meanwhile: exit" 1 $rc
  check "compress of a file touched meanwhile: message" "hzl: $work/touched: changed while it was read (its size, its time or the file under its name); nothing written" "$err"
  check "compress of a file touched meanwhile: nothing made" "$before" "$(listing "$work")"
  ;;

stdout)
  # A standard output that is closed or full is an error, said on standard error: for the
  # data of compress -c and expand -c as for the lines of test, list and --help. Nothing is left
  # in the temporary folder.
  export TMPDIR=$work/tmp
  mkdir "$TMPDIR"
  while IFS='|' read -r label command expected opened; do
    for to in closed full; do
      if [ $to = closed ]; then
        err=$(eval "$command" 2>&1 >&-)
        rc=$?
        reason="Bad file descriptor"
      else
        err=$(eval "$command" 2>&1 >/dev/full)
        rc=$?
        reason="No space left on device"
      fi
      # A stream closed from the start is found when the data's output is opened.
      want=$expected
      [ $to = closed ] && [ -n "$opened" ] && want=${expected/write error/$opened}
      check "$label, stdout $to: exit" 1 $rc
      check "$label, stdout $to: message" "${want//REASON/$reason}" "${err//$work/WORK}"
    done
  done <<'EOF'
compress -c|"$hzl" compress -c "$work/text"|hzl: stdout: write error: REASON|cannot be written
expand -c|"$hzl" expand -c "$work/text.hzl"|hzl: stdout: write error: REASON|cannot be written
expand of standard input|"$hzl" expand <"$work/text.hzl"|hzl: stdout: write error: REASON|cannot be written
expand --no-check -c|"$hzl" expand --no-check -c "$work/text.hzl"|hzl: stdout: write error: REASON|cannot be written
test|"$hzl" test "$work/text.hzl"|hzl: stdout: write error: REASON
list|"$hzl" list "$work/text.hzl"|hzl: stdout: write error: REASON
--help|"$hzl" --help|hzl: stdout: write error: REASON
EOF
  check "no temporary left" "" "$(listing "$TMPDIR")"
  # Nothing to print: nothing fails.
  "$hzl" test -q "$work/text.hzl" >&-; check "test -q, stdout closed" 0 $?
  "$hzl" expand -f "$work/text.hzl" "$work/text.out" >&-; check "expand to a file, stdout closed" 0 $?
  cmp -s "$work/text" "$work/text.out"; check "expand to a file, stdout closed: the file" 0 $?
  ;;

*)
  echo "unknown case $case_name" >&2
  exit 2
  ;;
esac

[ "$failures" -eq 0 ]
