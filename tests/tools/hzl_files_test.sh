#!/usr/bin/env bash
# hzl's outputs on POSIX, where nothing may be lost: what may stand at an output's path, the input
# itself under another name, the permissions, owner and time carried over, an output that appears
# while hzl works, the system's reasons given to an unprivileged user, terminals, what reaches the
# disk, and interrupts. Every case checks the exit status, the message and every file left.
# Usage: hzl_files_test.sh CASE HZL
# CASE: kinds | same_file | stamps | readability | race | permissions | terminal | sync | signals
set -u
case_name=$1 hzl=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
here=$(dirname "${BASH_SOURCE[0]}")
. "$here/../support/check.sh"
. "$here/hzl_helpers.sh"
ulimit -c 0

seq 1 20000 >"$work/text"
"$hzl" compress -o "$work/text.hzl" "$work/text" || exit 1
nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
needs_root() {
  [ "$(id -u)" -eq 0 ] || { echo "skip: needs root to act as another user"; exit 77; }
  command -v setpriv >/dev/null || { echo "skip: no setpriv"; exit 77; }
}
# Runs "compress" or "expand" with -f into OUT; the other arguments go before it.
run() {
  local tool=$1 out=$2
  shift 2
  case $tool in
    compress) "$hzl" compress -f "$@" -o "$out" "$work/text" ;;
    expand) "$hzl" expand -f "$@" "$work/text.hzl" "$out" ;;
  esac
}
reference() { [ "$1" = compress ] && echo "$work/text.hzl" || echo "$work/text"; }
mode() { stat -c %a "$1"; }

case $case_name in
kinds)
  # Only a regular file is ever replaced, -f or not: a link (and what it points to), a folder, a
  # pipe and a device stay as they were, and nothing is made through a dangling link.
  for tool in compress expand; do
    folder=$work/$tool
    mkdir "$folder"
    echo precious >"$work/victim"
    ln -s "$work/victim" "$folder/link"
    ln -s "$work/made-through-the-link" "$folder/dangling"
    mkdir "$folder/folder"
    mkfifo "$folder/pipe"
    kinds="link dangling folder pipe"
    if [ "$(id -u)" -eq 0 ]; then
      mknod "$folder/device" c 1 3 && kinds+=" device"
    else
      echo "note: not root, no device node made"
    fi
    before=$(listing "$folder")
    for kind in $kinds; do
      err=$(run "$tool" "$folder/$kind" 2>&1); check "$tool over a $kind exit" 1 $?
      case $kind in
        link | dangling) why="is a symbolic link; not replaced (not even with -f)" ;;
        folder) why="is a folder; not replaced" ;;
        *) why="is not a regular file (a device, a pipe or a socket); not replaced" ;;
      esac
      check "$tool over a $kind text" "hzl: $folder/$kind: $why" "$err"
    done
    check "$tool: the folder is as it was" "$before" "$(listing "$folder")"
    check "$tool: the link's target is untouched" precious "$(cat "$work/victim")"
    [ -L "$folder/link" ] && [ "$(readlink "$folder/link")" = "$work/victim" ]; check "$tool: the link stays" 0 $?
    [ -e "$work/made-through-the-link" ]; check "$tool: nothing made through the dangling link" 1 $?
    [ -p "$folder/pipe" ]; check "$tool: the pipe stays" 0 $?
    [ ! -e "$folder/device" ] || [ -c "$folder/device" ]; check "$tool: the device stays" 0 $?
    # A regular file is what -f replaces.
    echo old >"$folder/file"
    run "$tool" "$folder/file"; check "$tool -f over a regular file" 0 $?
    cmp -s "$(reference "$tool")" "$folder/file"; check "$tool -f writes it" 0 $?
  done
  ;;

same_file)
  # The output is never the input: by its name, another path to it, a hard link or a symbolic
  # link; -f changes nothing.
  mkdir "$work/sub"
  ln "$work/text.hzl" "$work/hard.hzl"
  ln -s "$work/text.hzl" "$work/soft.hzl"
  cp "$work/text.hzl" "$work/copy"
  for out in "$work/text.hzl" "$work/sub/../text.hzl" "$work/hard.hzl" "$work/soft.hzl"; do
    for force in "" -f; do
      err=$("$hzl" expand $force "$work/text.hzl" "$out" 2>&1); check "expand $force onto $out exit" 1 $?
      check "expand $force onto $out text" "hzl: $out: is the input file itself; not overwritten" "$err"
    done
  done
  cp "$work/text" "$work/plain"
  ln "$work/plain" "$work/plain.hard"
  for out in "$work/plain" "$work/./plain" "$work/plain.hard"; do
    err=$("$hzl" compress -f -o "$out" "$work/plain" 2>&1); check "compress -f onto $out exit" 1 $?
    check "compress -f onto $out text" "hzl: $out: is the input file itself; not overwritten" "$err"
  done
  cmp -s "$work/text.hzl" "$work/copy"; check "the container is untouched" 0 $?
  cmp -s "$work/text" "$work/plain"; check "the input is untouched" 0 $?
  check "no temporary left" "" "$(temporaries "$work")"
  ;;

stamps)
  # The permission bits and the modification time go from the input to the output, both ways,
  # whatever the umask; standard input gives what a new file gets.
  umask 022
  for bits in 600 640 755 444 700; do
    cp "$work/text" "$work/in.$bits"
    chmod "$bits" "$work/in.$bits"
    touch -d '2001-02-03 04:05:06.123456789' "$work/in.$bits"
    "$hzl" compress -o "$work/in.$bits.hzl" "$work/in.$bits"; check "compress $bits exit" 0 $?
    check "compress keeps $bits" "$bits" "$(mode "$work/in.$bits.hzl")"
    check "compress keeps the time ($bits)" "$(stat -c %y "$work/in.$bits")" "$(stat -c %y "$work/in.$bits.hzl")"
    "$hzl" expand "$work/in.$bits.hzl" "$work/out.$bits"; check "expand $bits exit" 0 $?
    check "expand keeps $bits" "$bits" "$(mode "$work/out.$bits")"
    check "expand keeps the time ($bits)" "$(stat -c %y "$work/in.$bits")" "$(stat -c %y "$work/out.$bits")"
    "$hzl" expand --no-check -f "$work/in.$bits.hzl" "$work/out.$bits"; check "expand --no-check $bits exit" 0 $?
    check "expand --no-check keeps $bits" "$bits" "$(mode "$work/out.$bits")"
    check "expand --no-check keeps the time ($bits)" "$(stat -c %y "$work/in.$bits")" "$(stat -c %y "$work/out.$bits")"
  done
  umask 077
  "$hzl" expand - "$work/from-stdin" <"$work/text.hzl"; check "expand of standard input exit" 0 $?
  check "standard input: a new file's permissions under the umask" 600 "$(mode "$work/from-stdin")"
  ;;

readability)
  # Never readable by more users than the input. Root gives the output the input's owner and
  # group; a user who cannot give the input's group takes the group's permissions away.
  needs_root
  chmod 0755 "$work"
  mkdir "$work/root" "$work/user"
  chown 65534:65534 "$work/user"
  cp "$work/text" "$work/root/in" && chown 65534:65534 "$work/root/in" && chmod 0640 "$work/root/in"
  "$hzl" compress -o "$work/root/in.hzl" "$work/root/in"; check "root: compress exit" 0 $?
  check "root: the owner, group and permissions of the input" "65534:65534 640" "$(stat -c '%u:%g %a' "$work/root/in.hzl")"
  "$hzl" expand "$work/root/in.hzl" "$work/root/out"; check "root: expand exit" 0 $?
  check "root: expand keeps them" "65534:65534 640" "$(stat -c '%u:%g %a' "$work/root/out")"
  # The user's own file in root's group, readable by that group: the user is not in it.
  cp "$work/text" "$work/user/in" && chown 65534:0 "$work/user/in" && chmod 0640 "$work/user/in"
  "${nobody[@]}" "$hzl" compress -o "$work/user/in.hzl" "$work/user/in"; check "user: compress exit" 0 $?
  check "user: the group's permissions go with the group" "65534:65534 600" "$(stat -c '%u:%g %a' "$work/user/in.hzl")"
  chown 65534:0 "$work/user/in.hzl" && chmod 0644 "$work/user/in.hzl"
  "${nobody[@]}" "$hzl" expand "$work/user/in.hzl" "$work/user/out"; check "user: expand exit" 0 $?
  check "user: expand as well" "65534:65534 604" "$(stat -c '%u:%g %a' "$work/user/out")"
  cmp -s "$work/text" "$work/user/out"; check "user: the output" 0 $?
  ;;

race)
  # An output that appears while hzl works is kept, without -f; with -f, a link that appears is
  # kept as well. hzl reads a pipe (as standard input: by name only a regular file is read) and is
  # held in the middle of its work until the file is there.
  set -m
  has_temporary() { [ -n "$(temporaries "$work/race")" ]; }
  mkdir "$work/race"
  mkfifo "$work/race/in"
  half=$(($(stat -c %s "$work/text.hzl") / 2))
  for tool in expand compress; do
    for force in no yes; do
      label="$tool, $([ $force = yes ] && echo "-f, a link" || echo "a file") appearing"
      out=$work/race/out
      rm -f "$out"
      args=()
      [ $force = yes ] && args=(-f)
      if [ $tool = expand ]; then
        "$hzl" expand "${args[@]}" - "$out" <"$work/race/in" 2>"$work/race.err" &
        source=$work/text.hzl
      else
        "$hzl" compress "${args[@]}" -o "$out" - <"$work/race/in" 2>"$work/race.err" &
        source=$work/text
      fi
      pid=$!
      exec 3<>"$work/race/in"
      head -c "$half" "$source" >&3
      await has_temporary; check "$label: a temporary is being written" 0 $?
      if [ $force = yes ]; then
        ln -s "$work/victim" "$out"
      else
        echo theirs >"$out"
      fi
      tail -c +$((half + 1)) "$source" >&3
      exec 3>&-
      wait $pid
      check "$label exit" 1 $?
      if [ $force = yes ]; then
        check "$label text" "hzl: $out: is a symbolic link; not replaced (not even with -f)" "$(cat "$work/race.err")"
        [ -L "$out" ]; check "$label: the link stays" 0 $?
      else
        check "$label text" "hzl: $out: appeared while hzl was working; not overwritten" "$(cat "$work/race.err")"
        check "$label: the file stays" theirs "$(cat "$out")"
      fi
      check "$label: no temporary left" "" "$(temporaries "$work/race")"
    done
  done
  ;;

permissions)
  # What an unprivileged user is refused, with the system's reason.
  needs_root
  chmod 0755 "$work"
  mkdir "$work/closed" "$work/mine"
  chmod 0755 "$work/closed"
  chown 65534:65534 "$work/mine"
  cp "$work/text.hzl" "$work/secret.hzl" && chmod 0600 "$work/secret.hzl"
  cp "$work/text.hzl" "$work/mine/text.hzl" && chown 65534:65534 "$work/mine/text.hzl"
  while IFS='|' read -r label expected; do
    case $label in
      "unreadable input") err=$("${nobody[@]}" "$hzl" test "$work/secret.hzl" 2>&1) ;;
      "unreadable input to expand") err=$("${nobody[@]}" "$hzl" expand "$work/secret.hzl" "$work/mine/out" 2>&1) ;;
      "unreadable input to compress") err=$("${nobody[@]}" "$hzl" compress -o "$work/mine/out" "$work/secret.hzl" 2>&1) ;;
      "folder closed to the user") err=$("${nobody[@]}" "$hzl" expand "$work/mine/text.hzl" "$work/closed/out" 2>&1) ;;
      "compress into it") err=$("${nobody[@]}" "$hzl" compress -o "$work/closed/out" "$work/mine/text.hzl" 2>&1) ;;
    esac
    check "$label exit" 1 $?
    check "$label text" "${expected//WORK/$work}" "$err"
  done <<'EOF'
unreadable input|hzl: WORK/secret.hzl: cannot be opened: Permission denied
unreadable input to expand|hzl: WORK/secret.hzl: cannot be opened: Permission denied
unreadable input to compress|hzl: WORK/secret.hzl: cannot be opened: Permission denied
folder closed to the user|hzl: WORK/closed/out: cannot be created: Permission denied
compress into it|hzl: WORK/closed/out: cannot be created: Permission denied
EOF
  check "nothing made in the closed folder" "" "$(listing "$work/closed")"
  check "nothing left in the user's folder" "text.hzl " "$(listing "$work/mine")"
  ;;

terminal)
  # Compressed data is neither written to nor read from a terminal; the progress shows only on
  # one. script(1) gives the command a terminal for all three standard streams; it runs the
  # command with $SHELL, which is unset or plain sh on many machines, so name bash.
  command -v script >/dev/null || { echo "skip: no script"; exit 77; }
  on_terminal() { SHELL=$BASH script -qefc "$1" /dev/null </dev/null | tr -d '\r'; }
  out=$(on_terminal "'$hzl' compress -c '$work/text'; echo \"exit \$?\"")
  check "compress -c to a terminal" "hzl: compressed data not written to a terminal; name the output with -o, or redirect standard output
exit 1" "$out"
  out=$(on_terminal "'$hzl' compress; echo \"exit \$?\"")
  check "compress of a terminal to a terminal" "hzl: compressed data not written to a terminal; name the output with -o, or redirect standard output
exit 1" "$out"
  out=$(on_terminal "'$hzl' expand; echo \"exit \$?\"")
  check "expand of a terminal" "hzl: compressed data not read from a terminal; name a file or redirect standard input
exit 1" "$out"
  out=$(on_terminal "'$hzl' test; echo \"exit \$?\"")
  check "test of a terminal" "hzl: compressed data not read from a terminal; name a file or redirect standard input
exit 1" "$out"
  out=$(on_terminal "'$hzl' expand -c '$work/text.hzl' | md5sum; echo \"exit \${PIPESTATUS[0]}\"")
  check "expand -c through a pipe from a terminal session" "$(md5sum <"$work/text")
exit 0" "$out"
  # -v on a large input: the progress line on the terminal, none in a file.
  seeded_bytes 3000000 big >"$work/big" && seq 1 500000 >>"$work/big"
  "$hzl" compress -1 -o "$work/big.hzl" "$work/big" || exit 1
  out=$(on_terminal "'$hzl' test -v '$work/big.hzl' >/dev/null")
  check_like "test -v shows the progress on a terminal" "*hzl: $work/big.hzl: *% (* of $(stat -c %s "$work/big") bytes)*" "$out"
  "$hzl" test -v "$work/big.hzl" >/dev/null 2>"$work/progress"
  check "test -v shows none in a file" "" "$(cat "$work/progress")"
  out=$(on_terminal "'$hzl' compress -v -o '$work/big.v.hzl' '$work/big'")
  check_like "compress -v shows the encoding's progress on a terminal" "*hzl: $work/big: encoding at level 6: *% (* of $(stat -c %s "$work/big") bytes)*" "$out"
  check_like "compress -v shows the check's progress on a terminal" "*hzl: $work/big: checking: *% (* of $(stat -c %s "$work/big") bytes)*" "$out"
  check_like "compress -v ends in the sizes on a terminal" "*hzl: $work/big -> $work/big.v.hzl: $(stat -c %s "$work/big") -> $(stat -c %s "$work/big.v.hzl") bytes (*%)" "$out"
  rm -f "$work/big.v.hzl"
  "$hzl" compress -v -o "$work/big.v.hzl" "$work/big" 2>"$work/progress"
  check "compress -v shows only the sizes in a file" "hzl: $work/big -> $work/big.v.hzl: $(stat -c %s "$work/big") -> $(stat -c %s "$work/big.v.hzl") bytes ($(awk -v a="$(stat -c %s "$work/big.v.hzl")" -v b="$(stat -c %s "$work/big")" 'BEGIN { printf "%.1f", 100 * a / b }')%)" "$(cat "$work/progress")"
  "$hzl" expand -v "$work/big.hzl" "$work/big.out" 2>"$work/progress"
  check "expand -v reports the sizes in a file" "hzl: $work/big.hzl -> $work/big.out: $(stat -c %s "$work/big.hzl") -> $(stat -c %s "$work/big") bytes" "$(cat "$work/progress")"
  ;;

sync)
  # expand's own way does not wait for the disk unless --sync is given; the library's flush stays
  # with --no-check; compress likewise.
  command -v strace >/dev/null || { echo "skip: no strace"; exit 77; }
  syncs() {
    rm -f "$work/out"
    # A sanitizer's leak check cannot run under a tracer.
    ASAN_OPTIONS=${ASAN_OPTIONS:-}:detect_leaks=0 \
      strace -f -qq -e trace=fsync,fdatasync,sync_file_range -o "$work/strace" "$@" >/dev/null 2>&1 ||
      echo "failed: $*"
    grep -c -E 'fsync|fdatasync|sync_file_range' "$work/strace"
  }
  check "expand: no flush to the disk" 0 "$(syncs "$hzl" expand "$work/text.hzl" "$work/out")"
  check "expand --sync: its output flushed" 1 "$(syncs "$hzl" expand --sync "$work/text.hzl" "$work/out")"
  check "expand --no-check: the library's flush" 1 "$(syncs "$hzl" expand --no-check "$work/text.hzl" "$work/out")"
  check "compress: no flush to the disk" 0 "$(syncs "$hzl" compress -o "$work/out" "$work/text")"
  check "compress --sync: its output flushed" 1 "$(syncs "$hzl" compress --sync -o "$work/out" "$work/text")"
  ;;

signals)
  # An interrupt, a termination or a hang-up while hzl works removes its temporaries, also the
  # one that holds standard input (compress, and expand --no-check for the library), and leaves
  # an old output as it was. hzl reads a pipe and is held in the middle of its input.
  set -m
  export TMPDIR=$work/tmp
  mkdir "$TMPDIR" "$work/out"
  mkfifo "$work/pipe"
  both() { [ -n "$(temporaries "$TMPDIR")" ] && [ -n "$(temporaries "$work/out")" ]; }
  seeded_bytes 400000 random >"$work/random"
  "$hzl" compress -1 -o "$work/random.hzl" "$work/random" || exit 1
  for signal in INT TERM HUP; do
    for how in expand compress; do
      label="$how of standard input, SIG$signal"
      printf 'the old output\n' >"$work/out/out"
      if [ $how = compress ]; then
        "$hzl" compress -f -o "$work/out/out" - <"$work/pipe" &
        source=$work/random
        ready=both  # standard input is spooled to TMPDIR, the output's temporary made at once
      else
        "$hzl" expand --no-check -f - "$work/out/out" <"$work/pipe" &
        source=$work/random.hzl
        ready=both
      fi
      pid=$!
      exec 3<>"$work/pipe"
      timeout 20 head -c 200000 "$source" >&3
      await $ready; check "$label: its temporaries are there" 0 $?
      kill -s $signal $pid
      wait $pid
      rc=$?
      check "$label: ends by the signal" $((128 + $(kill -l $signal))) $rc
      exec 3>&-
      check "$label: no temporary left beside the output" "" "$(temporaries "$work/out")"
      check "$label: no temporary left in TMPDIR" "" "$(temporaries "$TMPDIR")"
      check "$label: the old output is kept" "the old output" "$(cat "$work/out/out")"
    done
  done
  ;;

*)
  echo "unknown case $case_name" >&2
  exit 2
  ;;
esac

[ "$failures" -eq 0 ]
