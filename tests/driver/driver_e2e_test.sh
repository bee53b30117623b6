#!/usr/bin/env bash
# End-to-end checks of the real pre-installer: each case builds a program from the stub and a
# payload of its own, runs it with a private TMPDIR and looks at what it left and what it started.
# Usage: driver_e2e_test.sh CASE STUB ATTACH_PAYLOAD MAKE_CONTAINER PREINST
set -uo pipefail
case_name=$1 stub=$2 attach=$3 mkc=$4 preinst=$5

root=$(mktemp -d)
chmod 755 "$root"  # the unprivileged cases must reach into it
# An immutable file a case made (as root) must lose the mark before it can be removed.
trap 'chattr -R -i "$root" 2>/dev/null; rm -rf "$root"' EXIT
fail() { echo "FAIL [$case_name]: $*" >&2; exit 1; }
skip() { echo "SKIP [$case_name]: $*"; exit 77; }

T=$root/tmp         # the run's TMPDIR
W=$T/Inst-Setup_Brimvale
P=$root/payload     # the eight files under their work-folder names
prog=$root/bin/Setup_Brimvale
mkdir -p "$P" "$root/bin"

# The payload table: resources, names (the files in the work folder), setup_ex_, payload_rows.
. "$(dirname "${BASH_SOURCE[0]}")/../support/payload_table.sh"
. "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"

# A "Setup.exe" that records where and how it was started, in its working directory.
probe_source() {
  cat <<'PROBE'
#!/bin/sh
pwd -P > probe.cwd
echo "$#" > probe.argc
for a; do printf '[%s]\n' "$a"; done > probe.args
echo "$PPID" > probe.ppid
cut -d' ' -f6 /proc/$$/stat > probe.sid
PROBE
  echo "echo '${1:-new}' > probe.which"
  [ -n "${2:-}" ] && echo "sleep $2"
  echo "echo done > probe.done"
}

# Fills $P with distinct bytes per file (containers of them in the container rows) and a probe
# container as the setup program's container.
default_payload() {
  local i=0
  for n in "${names[@]}"; do
    i=$((i + 1))
    head -c $((1000 * i + 17)) /dev/urandom > "$P/$n"
  done
  contain "$P" "$mkc" || fail "make_container"
  probe_source new > "$root/probe.sh"
  "$mkc" "$root/probe.sh" "$P/$setup_ex_" || fail "make_container"
}

# Builds $prog from the stub, over the one a case built before: without arguments as a
# publisher does, with preinst make -f from the eight files in $P; with NAME=FILE arguments
# through attach-payload, which writes any table (a row missing, names in odd case), as a program
# made by other means may carry it.
build() {
  if [ $# -eq 0 ]; then
    "$preinst" make -f "$stub" "$prog" --from "$P" || fail "preinst make"
    return
  fi
  "$attach" "$stub" "$prog" "$@" || fail "attach-payload"
}
# The eight rows through attach-payload, for a setup container that preinst refuses.
build_unchecked() {
  payload_rows "$P"
  build "${table_rows[@]}"
}

# Runs $prog with TMPDIR=$1 and the further arguments as its own; exit code in $rc, stderr in
# $root/err, pid in $pid.
run() {
  TMPDIR=$1 "$prog" "${@:2}" > "$root/out" 2> "$root/err" < /dev/null 9<&- &
  pid=$!
  wait $pid
  rc=$?
}

# Waits (bounded) for a file the started program writes.
await_file() {
  await test -e "$1" || fail "waited in vain for $1"
}

expect_rc() { [ "$rc" -eq "$1" ] || fail "exit code $rc, expected $1; stderr: $(cat "$root/err")"; }
expect_no_stderr() { [ ! -s "$root/err" ] || fail "unexpected stderr: $(cat "$root/err")"; }
same() { cmp -s "$1" "$2" || fail "$1 differs from $2"; }

# The report's exact form: title, class and module with the address, message with its full stop.
expect_report() {
  local class=$1 message=$2
  local want_re="^Anwendungsfehler
Exception $class in Modul Setup_Brimvale bei [0-9A-F]{8}\.
"
  local text
  text=$(cat "$root/err"; echo x)
  text=${text%x}
  [[ $text =~ $want_re ]] || fail "report head wrong: $text"
  local second
  second=$(sed -n 3p "$root/err")
  [ "$second" = "$message" ] || fail "report message '$second', expected '$message'"
  [ "$(wc -l < "$root/err")" -eq 3 ] || fail "report has extra lines: $text"
}

expect_not_started() {
  grace 0.5
  [ ! -e "$W/probe.cwd" ] || fail "a program was started"
}

case $case_name in
  paths_and_launch)
    # TMPDIR without the trailing separator: it is added, the folder is Inst-Setup_Brimvale.
    default_payload; build; run "$T"
    expect_rc 0; expect_no_stderr
    for n in "${names[@]}"; do same "$P/$n" "$W/$n"; done
    same "$root/probe.sh" "$W/Setup.exe"
    [ -x "$W/Setup.exe" ] || fail "Setup.exe not executable"
    await_file "$W/probe.done"
    [ "$(cat "$W/probe.cwd")" = "$(cd "$W" && pwd -P)" ] || fail "cwd $(cat "$W/probe.cwd")"
    [ "$(cat "$W/probe.argc")" = 0 ] || fail "started with arguments"
    [ "$(cat "$W/probe.ppid")" != "$pid" ] || fail "the pre-installer is the parent"
    [ "$(cat "$W/probe.sid")" != "$(cut -d' ' -f6 /proc/$$/stat)" ] || fail "same session"
    [ "$(stat -c %a "$W")" = 700 ] || fail "work folder mode $(stat -c %a "$W")"
    [ "$(ls "$W" | wc -l)" -eq $((${#names[@]} + 1 + 7)) ] || fail "unexpected files: $(ls "$W")"
    ;;
  trailing_separator)
    default_payload; build; run "$T/"
    expect_rc 0; [ -e "$W/Setup.exe" ] || fail "no Setup.exe in $W"
    ;;
  temp_dir_created)
    # A temporary directory that does not exist yet is made together with the work folder.
    default_payload; build; run "$T/not/there/yet"
    expect_rc 0
    await_file "$T/not/there/yet/Inst-Setup_Brimvale/probe.done"
    ;;
  temp_dir_too_long)
    default_payload; build
    long=$root/$(printf 'd%.0s' $(seq 1 260))
    run "$long"
    expect_rc 1
    expect_report ETempPathError "Kein temporäres Verzeichnis oder sein Pfad ist länger als 254 Zeichen."
    ;;
  second_run)
    # Files are created anew (a shorter entry leaves no tail); other files stay untouched.
    default_payload; build; run "$T"; expect_rc 0; await_file "$W/probe.done"
    rm "$W"/probe.*
    echo "mine" > "$W/other.txt"
    printf 'short' > "$P/${names[2]}"
    : > "$P/${names[3]}"
    build; run "$T"
    expect_rc 0; expect_no_stderr
    for n in "${names[@]}"; do same "$P/$n" "$W/$n"; done
    [ "$(cat "$W/other.txt")" = mine ] || fail "other.txt touched"
    await_file "$W/probe.done"
    ;;
  missing_test5)
    default_payload
    payload_rows "$P"
    build "${table_rows[@]:0:4}" "${table_rows[@]:5}"
    run "$T"
    expect_rc 1
    expect_report EResNotFound "Ressource ${resources[4]} wurde nicht gefunden."
    for n in "${names[@]:0:4}"; do same "$P/$n" "$W/$n"; done
    for n in "${names[@]:4}" Setup.exe; do [ ! -e "$W/$n" ] || fail "$n written"; done
    expect_not_started
    ;;
  empty_entry)
    default_payload; : > "$P/${names[2]}"; build; run "$T"
    expect_rc 0; [ -f "$W/${names[2]}" ] && [ ! -s "$W/${names[2]}" ] || fail "not empty"
    await_file "$W/probe.done"
    ;;
  found_without_regard_to_case)
    # Stored upper case (here the second row lower case, the third mixed: TeSt3), asked for as
    # the driver's table has it.
    default_payload
    payload_rows "$P"
    table_rows[1]=${resources[1],,}=$P/${names[1]}
    mixed=
    for ((i = 0; i < ${#resources[2]}; i++)); do
      c=${resources[2]:i:1}
      if ((i % 2)); then mixed+=${c,}; else mixed+=${c^}; fi
    done
    table_rows[2]=$mixed=$P/${names[2]}
    build "${table_rows[@]}"
    run "$T"; expect_rc 0
    for n in "${names[@]}"; do same "$P/$n" "$W/$n"; done
    ;;
  damaged_setup_container)
    # Not a container: the report names it and says why, exit 1, no Setup.exe, nothing started;
    # not even a Setup.exe that an earlier run left, which may belong to another payload.
    default_payload; cp "$root/probe.sh" "$P/$setup_ex_"; build_unchecked
    for earlier in none left; do
      [ "$earlier" = none ] || { probe_source old > "$W/Setup.exe"; chmod 755 "$W/Setup.exe"; }
      run "$T"
      expect_rc 1
      expect_report EUnpackError "Datei \"$W/$setup_ex_\" kann nicht entpackt werden (Lzrw1 : $W/$setup_ex_ : NOT A COMPRESSED FILE !)."
      [ "$earlier" = left ] || [ ! -e "$W/Setup.exe" ] || fail "Setup.exe left behind"
      [ ! -e "$W/Setup.exe.new" ] || fail "Setup.exe.new left behind"
      same "$P/$setup_ex_" "$W/$setup_ex_"; same "$P/${names[7]}" "$W/${names[7]}"
      expect_not_started
    done
    ;;
  older_setup_exe_held)
    # A Setup.exe of an earlier run that cannot be replaced: held by another process (a lock),
    # a folder in its place, or immutable (root, where the file system has the mark). One of
    # another payload is refused with the system's reason and never started; one with the very
    # bytes this run unpacked (the same pre-installer run twice) is started. No Setup.exe.new is
    # left either way.
    default_payload; build
    probe_source old > "$root/old.sh"
    while read -r how which reason; do
      label="$how $which"
      rm -rf "$W"; mkdir -p "$W"; chmod 700 "$W"
      case $which in
        other) cp "$root/old.sh" "$root/expected" ;;
        same) cp "$root/probe.sh" "$root/expected" ;;
      esac
      if [ "$how" = folder ]; then
        mkdir "$W/Setup.exe"
      else
        cp "$root/expected" "$W/Setup.exe"; chmod 755 "$W/Setup.exe"
      fi
      case $how in
        held)
          # This shell holds the lock; the pre-installer does not inherit the descriptor.
          exec 9< "$W/Setup.exe"
          flock -n 9 || fail "$label: cannot lock" ;;
        immutable)
          if [ "$(id -u)" -ne 0 ] || ! chattr +i "$W/Setup.exe" 2>/dev/null; then
            echo "     $label: not run (needs root and a file system with chattr +i)"
            continue
          fi ;;
      esac
      run "$T"
      [ "$how" != held ] || exec 9<&-
      [ "$how" != immutable ] || chattr -i "$W/Setup.exe"
      if [ "$which" = same ]; then
        expect_rc 0; expect_no_stderr
        await_file "$W/probe.done"
        [ "$(cat "$W/probe.which")" = new ] || fail "$label: $(cat "$W/probe.which") started"
      else
        expect_rc 1
        expect_report EReplaceError "Datei \"$W/Setup.exe\" kann nicht ersetzt werden. $reason."
        expect_not_started
      fi
      if [ "$how" = folder ]; then
        [ -z "$(ls -A "$W/Setup.exe")" ] || fail "$label: the folder changed"
      else
        same "$root/expected" "$W/Setup.exe"
      fi
      [ ! -e "$W/Setup.exe.new" ] || fail "$label: Setup.exe.new left behind"
      echo "     $label: as expected"
    done <<TABLE
held other Resource temporarily unavailable
held same -
folder other Is a directory
immutable other Operation not permitted
immutable same -
TABLE
    ;;
  arguments_passed_on)
    # The pre-installer's arguments reach Setup.exe one for one, as they were given: switches of
    # an unattended installation, spaces, quotes, backslashes, an empty one, letters beyond ASCII.
    default_payload; build
    run "$T" /S '/D=C:\Program Files\X' 'say "hi"' 'back\\' '' 'tab	in' 'Müller'
    expect_rc 0; expect_no_stderr
    await_file "$W/probe.done"
    [ "$(cat "$W/probe.argc")" = 7 ] || fail "argc $(cat "$W/probe.argc")"
    printf '[%s]\n' /S '/D=C:\Program Files\X' 'say "hi"' 'back\\' '' 'tab	in' 'Müller' > "$root/args"
    same "$root/args" "$W/probe.args"
    ;;
  failed_launch)
    # Setup.exe that cannot be executed: the report names it with the system's reason, exit 1.
    # (Made unchecked: make refuses a setup program that is no program of the stub's kind.)
    default_payload; printf 'not a program\n' > "$root/text"; "$mkc" "$root/text" "$P/$setup_ex_"
    build_unchecked; run "$T"
    expect_rc 1
    expect_report ELaunchError "Datei \"$W/Setup.exe\" kann nicht gestartet werden. Exec format error."
    same "$root/text" "$W/Setup.exe"
    ;;
  ends_while_setup_runs)
    default_payload; probe_source slow 3 > "$root/probe.sh"; "$mkc" "$root/probe.sh" "$P/$setup_ex_"
    build
    run "$T"
    expect_rc 0
    await_file "$W/probe.which"
    [ ! -e "$W/probe.done" ] || fail "the pre-installer waited for the setup program"
    await_file "$W/probe.done"
    ;;
  no_payload)
    cp "$stub" "$prog"; run "$T"
    expect_rc 1; expect_report EResNotFound "Ressource ${resources[0]} wurde nicht gefunden."
    [ ! -e "$W/${names[0]}" ] || fail "written"
    ;;
  cut_off_payload)
    default_payload; build
    truncate -s -1 "$prog"; run "$T"
    expect_rc 1; expect_report EResNotFound "Ressource ${resources[0]} wurde nicht gefunden."
    ;;
  damaged_entry)
    # One flipped byte inside the fifth entry: rows 1 to 4 are written, then Test5 is missing.
    default_payload; build
    stub_size=$(stat -c %s "$stub")
    offset=$stub_size
    for n in "${names[@]:0:4}"; do offset=$((offset + $(stat -c %s "$P/$n"))); done
    offset=$((offset + 10))
    byte=$(od -An -tu1 -j $offset -N1 "$prog" | tr -d ' ')
    printf "$(printf '\\%03o' $(( (byte + 1) % 256 )))" |
      dd of="$prog" bs=1 seek=$offset conv=notrunc status=none
    run "$T"
    expect_rc 1
    expect_report EResDamaged "Ressource ${resources[4]} ist beschädigt. Bitte laden Sie das Installationsprogramm neu herunter."
    same "$P/${names[3]}" "$W/${names[3]}"; [ ! -e "$W/${names[4]}" ] || fail "written"
    ;;
  work_folder_is_a_file)
    # The folder cannot be made: the report names it and the system's reason; the file stays.
    default_payload; build; mkdir -p "$T"; echo x > "$W"; run "$T"
    expect_rc 1
    expect_report EFolderError "Ordner \"$W\" kann nicht erstellt werden. Not a directory."
    [ "$(cat "$W")" = x ] || fail "the file was changed"
    ;;
  short_write)
    # A file-size limit makes the write fall short: EWriteError naming the file and the reason,
    # and the part written is removed (no cut entry left behind).
    default_payload; head -c 300000 /dev/urandom > "$root/big"; "$mkc" "$root/big" "$P/${names[0]}"; build
    (ulimit -f 100; run "$T"; echo $rc > "$root/rc")
    rc=$(cat "$root/rc")
    expect_rc 1
    expect_report EWriteError "Datei \"$W/${names[0]}\" kann nicht geschrieben werden. File too large."
    [ ! -e "$W/${names[0]}" ] || fail "kept a cut file of $(stat -c %s "$W/${names[0]}") bytes"
    [ ! -e "$W/${names[1]}" ] || fail "went on after the short write"
    ;;
  file_held_open)
    # A payload file held by another process (no sharing) cannot be emptied: EFCreateError,
    # the held file keeps its bytes.
    default_payload; build; mkdir -p "$W"; chmod 700 "$W"; echo held > "$W/${names[3]}"
    exec 9< "$W/${names[3]}"
    flock -n 9 || fail "cannot lock"
    run "$T"
    exec 9<&-
    expect_rc 1
    expect_report EFCreateError "Datei \"$W/${names[3]}\" kann nicht erstellt werden. Resource temporarily unavailable."
    [ "$(cat "$W/${names[3]}")" = held ] || fail "the held file was emptied"
    same "$P/${names[2]}" "$W/${names[2]}"
    ;;
  large_entry)
    # An entry of several megabytes, as the real product's is, is written whole.
    default_payload; head -c 5000000 /dev/urandom > "$root/big"; "$mkc" "$root/big" "$P/${names[1]}"; build; run "$T"
    expect_rc 0; same "$P/${names[1]}" "$W/${names[1]}"
    ;;
  entry_beyond_heap_limit)
    # Entries are written from the mapped program file, never copied to the heap: a 64 MB entry
    # goes through under a 24 MB data limit (which would refuse a copy of it).
    [ -z "${ASAN_OPTIONS:-}" ] || skip "the sanitizers' shadow memory needs more than the limit"
    default_payload; head -c 64000000 /dev/urandom > "$root/big"; "$mkc" "$root/big" "$P/${names[0]}"; build
    (ulimit -d 24000; run "$T"; echo $rc > "$root/rc")
    rc=$(cat "$root/rc")
    expect_rc 0; expect_no_stderr; same "$P/${names[0]}" "$W/${names[0]}"
    ;;
  symlinked_payload_file)
    # A link in place of a payload file is not followed; its target is left alone.
    default_payload; build; mkdir -p "$W"; chmod 700 "$W"
    echo victim > "$root/victim"; ln -s "$root/victim" "$W/${names[2]}"
    run "$T"
    expect_rc 1
    expect_report EFCreateError "Datei \"$W/${names[2]}\" kann nicht erstellt werden. Too many levels of symbolic links."
    [ "$(cat "$root/victim")" = victim ] || fail "followed the link"
    ;;
  unsafe_symlink)
    default_payload; build; mkdir -p "$T" "$root/elsewhere"; ln -s "$root/elsewhere" "$W"
    run "$T"
    expect_rc 1
    expect_report EUnsafeFolder "Arbeitsordner \"$W\" wird nicht verwendet: ist ein symbolischer Link."
    [ -z "$(ls -A "$root/elsewhere")" ] || fail "wrote through the link"
    ;;
  unsafe_group_writable)
    default_payload; build; mkdir -p "$W"; chmod 770 "$W"
    run "$T"
    expect_rc 1
    expect_report EUnsafeFolder "Arbeitsordner \"$W\" wird nicht verwendet: andere Benutzer dürfen hineinschreiben."
    [ -z "$(ls -A "$W")" ] || fail "wrote into it"
    ;;
  unsafe_other_owner)
    [ "$(id -u)" -eq 0 ] || skip "needs root to plant a folder of another user"
    default_payload; build; mkdir -p "$W"; chmod 700 "$W"; chown nobody "$W"
    run "$T"
    expect_rc 1
    expect_report EUnsafeFolder "Arbeitsordner \"$W\" wird nicht verwendet: gehört einem anderen Benutzer."
    [ -z "$(ls -A "$W")" ] || fail "wrote into it"
    ;;
  closed_descriptors)
    # Started with standard input, output or error closed (as some launchers and services start
    # programs): the setup program is started all the same and writes its files.
    default_payload; build
    for closed in 0 1 2 all; do
      T=$root/tmp-$closed W=$T/Inst-Setup_Brimvale
      case $closed in
        0) TMPDIR=$T "$prog" 2> "$root/err" <&- ;;
        1) TMPDIR=$T "$prog" 2> "$root/err" < /dev/null >&- ;;
        2) TMPDIR=$T "$prog" < /dev/null 2>&- ;;
        all) TMPDIR=$T "$prog" <&- >&- 2>&- ;;
      esac
      rc=$?
      expect_rc 0
      await_file "$W/probe.done"
      same "$root/probe.sh" "$W/Setup.exe"
    done
    ;;
  *) fail "no such case" ;;
esac
echo "ok [$case_name]"
