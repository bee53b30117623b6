#!/usr/bin/env bash
# The command-line tools against a hostile or broken environment: links planted where they write,
# in their own folder and in a shared one by another user; a file-size limit; standard descriptors
# closed by the starter; an interrupt while they write; no thread to be had. Each run is checked for its exit status,
# what it says, and every file it leaves (or leaves alone).
# Usage: tool_safety_test.sh CASE HZL ATTACH_PAYLOAD PREINST POSIX_STUB
# CASE: planted_links | shared_folder | size_limit | closed_descriptors | signals | no_threads
set -u
case_name=$1 hzl=$2 attach=$3 preinst=$4 posix_stub=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"
. "$(dirname "${BASH_SOURCE[0]}")/../support/payload_table.sh"
ulimit -c 0

listing() { (cd "$1" && ls -A | tr '\n' ' '); }
# The tools' temporaries in a folder, by the shape of their names.
temporaries() { (cd "$1" && compgen -G '*.????????????????.tmp' | tr '\n' ' '); }
has_temporary() { compgen -G "$1/*.????????????????.tmp" >/dev/null; }

# Inputs for all the tools: a file to compress, a container to expand, a stub and an entry, the
# real stub and eight files.
printf 'abcabcabcabc' >"$work/abc.txt"
# (a script, as make takes it for the setup program of a POSIX stub; over 1 MB, so that hzl
# expand hands its output to its writing thread several times)
{ printf '#!/bin/sh\n'; seq 1 170000; head -c 60000 /dev/urandom; } >"$work/mix"
"$hzl" compress -o "$work/mix.hz_" "$work/mix" || exit 1
printf 'stub program' >"$work/stub"
"$attach" "$work/stub" "$work/program.ref" ONE="$work/mix" || exit 1
mkdir "$work/payload"
for n in "${names[@]}"; do
  [ "$n" = "$setup_ex_" ] || echo "$n" >"$work/payload/$n"
done
to_container() { "$hzl" compress -q -o "$2" "$1"; }
contain "$work/payload" to_container || exit 1
cp "$work/mix.hz_" "$work/payload/$setup_ex_"
"$preinst" make "$posix_stub" "$work/made.ref" --from "$work/payload" || exit 1

# Runs TOOL (compress, expand, attach, make) with the output OUT; extra arguments go to the shell's
# redirections by way of the caller.
run_tool() {
  local tool=$1 out=$2
  case $tool in
    compress) "$hzl" compress -f -o "$out" "$work/mix" ;;
    expand) "$hzl" expand -f "$work/mix.hz_" "$out" ;;
    attach) "$attach" "$work/stub" "$out" ONE="$work/mix" ;;
    make) "$preinst" make -f "$posix_stub" "$out" --from "$work/payload" ;;
  esac
}
# What a good run of TOOL writes.
reference() {
  case $1 in
    compress) echo "$work/mix.hz_" ;;
    expand) echo "$work/mix" ;;
    attach) echo "$work/program.ref" ;;
    make) echo "$work/made.ref" ;;
  esac
}
tools=(compress expand attach make)

# The names that the tools' temporaries had or might have had, a backup name, and OUT itself, all
# links to a victim (or to where a new victim would be made); none may be written through.
# attach-payload and preinst (make -f) replace the link at OUT (the link itself, never its
# target) with a file of their own with the right bytes; hzl, even with -f, replaces nothing but a
# regular file and keeps the link.
plant() {
  local folder=$1 as=("${@:2}")
  local name
  for name in out.hzl-0.tmp out.hzl-1.tmp out.hzl-2.tmp out.hzl-3.tmp out.tmp out~ out; do
    "${as[@]}" ln -s "$work/victim" "$folder/$name"
  done
  "${as[@]}" ln -s "$work/made-by-the-link" "$folder/out.hzl-4.tmp"
}
check_planted() {
  local label=$1 tool=$2 folder=$3 rc=$4 before=$5
  check "$label leaves the victim alone" precious "$(cat "$work/victim")"
  [ -e "$work/made-by-the-link" ]; check "$label makes nothing through a dangling link" 1 $?
  if [ "$tool" = attach ] || [ "$tool" = make ]; then
    check "$label exit" 0 "$rc"
    [ -f "$folder/out" ] && [ ! -L "$folder/out" ]; check "$label replaces the link at OUT" 0 $?
    cmp -s "$(reference "$tool")" "$folder/out"; check "$label writes OUT" 0 $?
    check "$label owner of OUT" "$(id -un)" "$(stat -c %U "$folder/out")"
  else
    check "$label exit" 1 "$rc"
    [ "$(readlink "$folder/out")" = "$work/victim" ]; check "$label keeps the link at OUT" 0 $?
  fi
  check "$label leaves the other links and no temporary" "$before" "$(listing "$folder")"
  [ "$(readlink "$folder/out.hzl-0.tmp")" = "$work/victim" ]; check "$label keeps the links" 0 $?
}

case $case_name in
planted_links)
  for tool in "${tools[@]}"; do
    folder=$work/$tool
    mkdir "$folder"
    echo precious >"$work/victim"
    plant "$folder"
    before=$(listing "$folder")
    run_tool "$tool" "$folder/out"
    check_planted "$tool" "$tool" "$folder" $? "$before"
  done
  ;;

shared_folder)
  # Another user plants the links in a folder everyone may write into (sticky, as /tmp); root
  # writes its output there.
  [ "$(id -u)" -eq 0 ] || { echo "skip: needs root to act as two users"; exit 77; }
  command -v setpriv >/dev/null || { echo "skip: no setpriv"; exit 77; }
  attacker=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  chmod 0755 "$work"
  for tool in "${tools[@]}"; do
    folder=$work/shared-$tool
    mkdir "$folder" && chmod 1777 "$folder"
    echo precious >"$work/victim"
    plant "$folder" "${attacker[@]}"
    check "$tool: the attacker's links" 65534 "$(stat -c %u "$folder/out.hzl-0.tmp")"
    before=$(listing "$folder")
    run_tool "$tool" "$folder/out"
    check_planted "$tool in a shared folder" "$tool" "$folder" $? "$before"
  done
  ;;

size_limit)
  # No trap for SIGXFSZ here: the tools must turn the limit into a failing write themselves.
  for tool in "${tools[@]}"; do
    case $tool in
      compress) message="hzl: OUT: write error: File too large" ;;
      expand) message="hzl: OUT: write error: File too large" ;;
      attach) message="attach-payload: cannot write OUT" ;;
      make) message="preinst: cannot write OUT: File too large" ;;
    esac
    for existing in no yes; do
      label="$tool, $([ $existing = yes ] && echo "over an old output" || echo "new output")"
      folder=$work/limit-$tool-$existing
      mkdir "$folder"
      [ $existing = yes ] && printf 'the old output\n' >"$folder/out"
      before=$(listing "$folder")
      err=$( (ulimit -f 8 && run_tool "$tool" "$folder/out") 2>&1)
      check "$label exit" 1 $?
      check "$label message" "${message/OUT/$folder/out}" "$err"
      check "$label leaves the folder as it was" "$before" "$(listing "$folder")"
      if [ $existing = yes ]; then
        check "$label keeps the output" "the old output" "$(cat "$folder/out")"
      fi
    done
  done
  ;;

closed_descriptors)
  # Whatever the starter closed, the tools' files never become standard input, output or error:
  # they work as with all three open. A closed standard output is no sink, though: what hzl has
  # to print there fails the run.
  closed() {
    local how=$1
    shift
    case $how in
      '<&-') "$@" <&- ;;
      '>&-') "$@" >&- ;;
      '2>&-') "$@" 2>&- ;;
      all) "$@" <&- >&- 2>&- ;;
    esac
  }
  for how in '<&-' '>&-' '2>&-' all; do
    for tool in "${tools[@]}"; do
      rm -f "$work/out"
      closed "$how" run_tool "$tool" "$work/out"
      check "$tool $how exit" 0 $?
      cmp -s "$(reference "$tool")" "$work/out"; check "$tool $how output" 0 $?
    done
    if [ "$how" = '>&-' ] || [ "$how" = all ]; then
      err=$( (closed "$how" "$hzl" test "$work/mix.hz_") 2>&1)
      check "test $how exit" 1 $?
      [ "$how" = all ] || check "test $how message" "hzl: stdout: write error: Bad file descriptor" "$err"
      closed "$how" "$hzl" test -q "$work/mix.hz_"
      check "test -q $how exit" 0 $?
    else
      out=$(closed "$how" "$hzl" test "$work/mix.hz_")
      check "test $how exit" 0 $?
      check "test $how output" "$work/mix.hz_: $(stat -c %s "$work/mix") bytes" "$out"
    fi
    check "no temporary left after $how" "" "$(temporaries "$work")"
  done
  ;;

signals)
  # Job control, so that a job in the background keeps SIGINT (a script's background jobs
  # otherwise ignore it from the start).
  set -m
  temporary_written() {
    local t
    t=$(temporaries "$work/expand")
    [ -n "$t" ] && [ "$(stat -c %s "$work/expand/${t% }")" -ge 32768 ]
  }
  # Opened for reading and writing, so that neither side waits for the other to open it; every
  # write is bounded, in case the reader is gone.
  feed() { timeout 20 "$@" >&3; }

  # hzl expand reading from a pipe: held in the middle of its output for as long as the test
  # wants, with a temporary that has some of it (it writes a file 256 KiB at a time).
  head -c 800000 /dev/urandom >"$work/random"
  "$hzl" compress -1 -o "$work/random.hz_" "$work/random" || exit 1
  mkdir "$work/expand"
  mkfifo "$work/expand/in"
  for signal in INT TERM HUP; do
    printf 'the old output\n' >"$work/expand/out"
    "$hzl" expand -f - "$work/expand/out" <"$work/expand/in" &
    pid=$!
    exec 3<>"$work/expand/in"
    feed head -c 600000 "$work/random.hz_"
    await temporary_written; check "expand, $signal: a temporary is being written" 0 $?
    kill -s $signal $pid
    wait $pid
    rc=$?
    check "expand ends by SIG$signal" $((128 + $(kill -l $signal))) $rc
    exec 3>&-
    check "expand, $signal: no temporary left" "" "$(temporaries "$work/expand")"
    check "expand, $signal: the old output is kept" "the old output" "$(cat "$work/expand/out")"
  done

  # A hang-up that the starter ignores (nohup) neither ends it nor removes anything.
  (trap '' HUP && exec "$hzl" expand -f - "$work/expand/out" <"$work/expand/in") &
  pid=$!
  exec 3<>"$work/expand/in"
  feed head -c 600000 "$work/random.hz_"
  await temporary_written; check "ignored SIGHUP: a temporary is being written" 0 $?
  kill -s HUP $pid
  feed tail -c +600001 "$work/random.hz_"
  exec 3>&-
  wait $pid
  check "ignored SIGHUP: expand goes on to the end" 0 $?
  cmp -s "$work/random" "$work/expand/out"; check "ignored SIGHUP: the output" 0 $?
  check "ignored SIGHUP: no temporary left" "" "$(temporaries "$work/expand")"

  # A reader that goes away (| head): the output, written from a temporary in $TMPDIR to standard
  # output (some 100 KB, more than a pipe holds), meets a broken pipe. The process ends by SIGPIPE, as gzip does, with the
  # temporary removed; where SIGPIPE is ignored the write fails, said, with exit 1.
  mkdir "$work/scratch"
  for command in "compress -c $work/mix" "expand -c $work/mix.hz_"; do
    TMPDIR=$work/scratch "$hzl" $command | head -c 10 >/dev/null
    check "$command | head: ends by SIGPIPE" $((128 + $(kill -l PIPE))) "${PIPESTATUS[0]}"
    check "$command | head: no temporary left" "" "$(listing "$work/scratch")"
    err=$( { (trap '' PIPE && TMPDIR=$work/scratch exec "$hzl" $command) | head -c 10 >/dev/null; } 2>&1)
    check "$command | head, SIGPIPE ignored: the write error" "hzl: stdout: write error: Broken pipe" "$err"
    check "$command | head, SIGPIPE ignored: no temporary left" "" "$(listing "$work/scratch")"
  done

  # hzl compress of a large input: stopped once its temporary exists, then signalled. If it was
  # too quick for the poll, the attempt is made again. -1 runs on one thread; -6 finds its matches
  # on others, one of which may take the signal.
  head -c 30000000 /dev/urandom >"$work/big"
  mkdir "$work/compress"
  for run in "INT -1" "TERM -1" "INT -6" "TERM -6"; do
    read -r signal level <<<"$run"
    printf 'the old container\n' >"$work/compress/out"
    caught=no
    for attempt in 1 2 3 4 5; do
      "$hzl" compress $level -T 4 -f -o "$work/compress/out" "$work/big" &
      pid=$!
      # A spin, not await: stopped the moment its temporary appears, while it still writes it.
      while ! has_temporary "$work/compress" && kill -0 $pid 2>/dev/null; do :; done
      kill -s STOP $pid 2>/dev/null
      if has_temporary "$work/compress"; then
        caught=yes
        kill -s $signal $pid
        kill -s CONT $pid
        # Under job control wait may come back for the stop itself; then it is waited for again.
        wait $pid
        rc=$?
        while [ $rc -eq $((128 + $(kill -l STOP))) ]; do
          wait $pid
          rc=$?
        done
        check "compress $level ends by SIG$signal" $((128 + $(kill -l $signal))) $rc
        break
      fi
      kill -s CONT $pid 2>/dev/null
      while wait $pid; [ $? -eq $((128 + $(kill -l STOP))) ]; do :; done
      printf 'the old container\n' >"$work/compress/out"
    done
    check "compress $level, $signal: caught while writing" yes $caught
    check "compress $level, $signal: no temporary left" "" "$(temporaries "$work/compress")"
    check "compress $level, $signal: the old output is kept" "the old container" \
      "$(cat "$work/compress/out")"
  done
  ;;

no_threads)
  # A process limit that refuses every thread (another user's, since root is not held to it):
  # hzl compress searches on its own thread and writes the very container it writes with them.
  [ "$(id -u)" -eq 0 ] || { echo "skip: needs root to act as another user"; exit 77; }
  command -v setpriv >/dev/null || { echo "skip: no setpriv"; exit 77; }
  mkdir "$work/alone" && chmod 0777 "$work/alone" && chmod 0755 "$work"
  for level in -4 -6 -9; do
    "$hzl" compress $level -T 4 -o "$work/alone/threads$level.hz_" "$work/mix"
    # The sanitizers' leak check makes a thread of its own at the end, which the limit refuses.
    ASAN_OPTIONS=${ASAN_OPTIONS:-}:detect_leaks=0 setpriv --reuid=64013 --regid=64013 \
      --clear-groups bash -c 'ulimit -u 1 && exec "$@"' - \
      "$hzl" compress $level -T 4 -o "$work/alone/none$level.hz_" "$work/mix"
    check "$level without threads: exit" 0 $?
    cmp -s "$work/alone/threads$level.hz_" "$work/alone/none$level.hz_"
    check "$level without threads: the same container" 0 $?
  done
  # hzl expand writes its output on a thread of its own, and without one on its own.
  ASAN_OPTIONS=${ASAN_OPTIONS:-}:detect_leaks=0 setpriv --reuid=64013 --regid=64013 \
    --clear-groups bash -c 'ulimit -u 1 && exec "$@"' - \
    "$hzl" expand "$work/mix.hz_" "$work/alone/mix"
  check "expand without threads: exit" 0 $?
  cmp -s "$work/mix" "$work/alone/mix"
  check "expand without threads: the same bytes" 0 $?
  ;;

*)
  echo "unknown case $case_name" >&2
  exit 2
  ;;
esac

[ "$failures" -eq 0 ]
