#!/usr/bin/env bash
# Setup_Brimvale.exe under wine against what another process, an earlier run or a damaged copy
# leaves in its way: payload files held open or replaced by a folder, a Setup.exe held or still
# running (refused unless it is this run's own program), a write that falls short, a file where
# the work folder should be, read-only files, a second run while the
# first one's setup program runs and two runs at once, and the program cut off. Every run gets a
# temporary directory of its own (TEMP set through cmd) and is checked for its exit code, its
# box (class and message, read and answered by press_ok), what it wrote into the work folder,
# that it wrote nothing elsewhere, and which setup program it started.
# Usage: faults_wine_test.sh CASE WINE_RUN PREFIX PRESS_OK HOLD_FILE SETUP_EXE PAYLOAD_DIR
#   DEMO_SETUP_EXE SLOW_SETUP_EXE SLOW_PAYLOAD_DIR PROBE_SETUP_EXE
set -u
case_name=$1 wine_run=$2 prefix=$3 press_ok=$4 hold_file=$5 setup=$6 payload=$7 demo_setup=$8
slow=$9 slow_payload=${10} probe=${11}
wine_run=$(realpath "$wine_run")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/../support/check.sh"
. "$here/../support/payload_table.sh"
. "$here/wine_helpers.sh"
root=$(mktemp -d)
chmod 755 "$root"
cwd=$root/cwd  # every run's working directory: nothing may land there
mkdir -p "$cwd"
temps=$prefix/drive_c/faults-$$  # the runs' temporary directories, C:\faults-PID\LABEL\ to them
holders=()
cleanup() {
  touch "$root/release"
  for holder in "${holders[@]}"; do wait "$holder" 2>/dev/null; done
  rm -rf "$root" "$temps"
}
trap cleanup EXIT

wine_path() { echo "Z:$(echo "$1" | tr / '\\')"; }
same() { cmp -s "$1" "$2" && echo same || echo differs; }
probe_sum=$(cksum <"$probe")  # what probe_setup logs of itself when it is started whole
export PROBE_MS=500

# A temporary directory of its own for the run LABEL: T (Unix), T_win, W and W_win (work folder).
fresh_temp() {
  T=$temps/$1 T_win="C:\\faults-$$\\$1\\"
  W=$T/Inst-Setup_Brimvale W_win="${T_win}Inst-Setup_Brimvale"
  rm -rf "$T"
  mkdir -p "$T"
}

# Runs PROGRAM with the temporary directory of fresh_temp (see run_with_box_in).
run_with_box() { run_with_box_in "$1" "$T_win"; }

expect_box() {  # expect_box LABEL CLASS MESSAGE
  check "$1: exit code" 1 "$rc"
  check "$1: box" yes "$box_found"
  check "$1: reported as" "$2" "$(box_class)"
  check "$1: message" "$3" "$(box_line)"
}
expect_no_box() {
  check "$1: exit code" 0 "$rc"
  check "$1: no box" no "$box_found"
}

# Rows before K written as delivered, rows from K on not written; KEEP (a file the case put there
# itself) is left to the caller.
expect_rows_before() {  # expect_rows_before LABEL K [KEEP]
  local i=0 name
  for name in "${names[@]}"; do
    i=$((i + 1))
    [ "$name" != "${3:-}" ] || continue
    if [ "$i" -lt "$2" ]; then
      check "$1: $name written as delivered" same "$(same "$payload/$name" "$W/$name")"
    else
      check "$1: $name not written" no "$([ -e "$W/$name" ] && echo yes || echo no)"
    fi
  done
}

# Neither the demo setup (its Setup.log) nor a probe (probe.log) started by the run (under wine a
# start takes longer than natively).
expect_not_started() {
  grace 1.5
  check "$1: no setup program started" "" "$(cd "$T" && find . -name Setup.log -o -name probe.log)"
}
expect_nothing_elsewhere() {  # the work folder (or what stood in its place) alone in TEMP
  check "$1: nothing else in TEMP" Inst-Setup_Brimvale "$(ls -A "$T")"
  check "$1: nothing in the working directory" "" "$(ls -A "$cwd")"
}
expect_no_leftover() {
  check "$1: no Setup.exe.new left" no "$([ -e "$W/Setup.exe.new" ] && echo yes || echo no)"
}

# Holds the existing file PATH_WIN (share none or read) from another process until released.
hold() {  # hold PATH_WIN SHARE
  rm -f "$root/release" "$root/hold.out"
  bash "$wine_run" "$prefix" "$hold_file" "$2" "$1" 60 "$(wine_path "$root/release")" \
    >"$root/hold.out" 2>&1 &
  holders+=($!)
  await grep -qs '^held' "$root/hold.out" && return 0
  echo "FAIL could not hold $1: $(cat "$root/hold.out")"
  failures=$((failures + 1))
}
release() {
  touch "$root/release"
  for holder in "${holders[@]}"; do wait "$holder" 2>/dev/null; done
  holders=()
}

# Until COUNT probes have logged their start and every one that did its end, at most 20 s.
probes_ended() {  # probes_ended LOG COUNT
  local starts
  starts=$(grep -c '^start' "$1" 2>/dev/null)
  [ "${starts:-0}" -ge "$2" ] && [ "$starts" = "$(grep -c '^end' "$1")" ]
}
await_probes() {  # await_probes LOG COUNT
  await -s 20 probes_ended "$1" "$2"
}
# Each probe started was probe_setup whole (its own checksum) and ran to its end.
expect_probes() {  # expect_probes LABEL LOG COUNT
  await_probes "$2" "$3"
  local starts
  starts=$(grep -c '^start' "$2" 2>/dev/null)
  check "$1: setup programs started" "$3" "${starts:-0}"
  local bad
  bad=$(awk -v sum="$probe_sum" '$1 == "start" && $3 " " $4 != sum' "$2" 2>/dev/null)
  check "$1: every started Setup.exe whole" "" "$bad"
  check "$1: every started setup ran to its end" "$(grep -c '^start' "$2" 2>/dev/null)" \
    "$(grep -c '^end' "$2" 2>/dev/null)"
}

# Until the demo setup has logged its last line, at most 20 s; answers whether it did.
demo_setup_done() {
  wait_for_setup "$W" && echo yes || echo no
}

# Every box in the press_ok lines on stdin tells of a file of the work folder that the other run
# has open: it cannot be made (a sharing violation), Setup.exe.new or Setup.ex_ cannot be opened
# for the unpacking, Setup.exe cannot be replaced while the other run holds it (its bytes then
# cannot be compared either, so it is not started), or Setup.exe cannot be started (not there
# yet, or being made).
in_use_box() {
  WORK="$W_win\\" awk '
    /^text: Exception / {
      cls = $3
      getline
      if (index($0, "Datei \"" ENVIRON["WORK"]) != 1) bad = 1
      else if (cls == "EFCreateError") bad += $0 !~ /kann nicht erstellt werden\. Sharing violation\.$/
      else if (cls == "EUnpackError") bad += $0 !~ /\(Lzrw1 : (Outputfile .* can not be opened|Inputfile .* not found) !\)\.$/
      else if (cls == "EReplaceError") bad += $0 !~ /Setup\.exe" kann nicht ersetzt werden\. (Sharing violation|Access denied)\.$/
      else if (cls == "ELaunchError") bad += $0 !~ /kann nicht gestartet werden\. (File not found|Sharing violation)\.$/
      else bad = 1
    }
    END { exit bad > 0 }'
}

# What the slow variant may leave: its eight files and its Setup.exe, each whole where it is,
# and the probes' log; nothing else.
expect_whole() {  # expect_whole LABEL
  local name
  for name in "${names[@]}"; do
    [ ! -e "$W/$name" ] || check "$1: $name whole" same "$(same "$slow_payload/$name" "$W/$name")"
  done
  [ ! -e "$W/Setup.exe" ] || check "$1: Setup.exe whole" same "$(same "$probe" "$W/Setup.exe")"
  check "$1: nothing else in the work folder" "" \
    "$(find "$W" -mindepth 1 -maxdepth 1 -printf '%f\n' | grep -vxF -e Setup.exe -e probe.log "${names[@]/#/-e}")"
}

# The Windows attributes wine shows for PATH_WIN (attrib's flag columns).
attributes() { bash "$wine_run" "$prefix" cmd /c attrib "$1" | tr -d '\r' | sed 's/[A-Z]:\\.*//; s/ //g'; }

# The PE file's layout: sets pe (the PE header's offset), table (the section table's),
# headers (SizeOfHeaders), text_start / text_size and rsrc_start / rsrc_size (the code's and the
# resources' content in the file), and image_end (where the content of the section that lies
# last in the file ends: behind it only its padding and the symbols may follow).
u16() { od -An -tu2 -j "$2" -N2 "$1" | tr -d ' '; }
u32() { od -An -tu4 -j "$2" -N4 "$1" | tr -d ' '; }
read_layout() {
  pe=$(u32 "$1" 60) text_start='' rsrc_start=''
  local sections optional i at name size raw start last=0
  sections=$(u16 "$1" $((pe + 6))) optional=$(u16 "$1" $((pe + 20)))
  table=$((pe + 24 + optional)) headers=$(u32 "$1" $((pe + 24 + 60))) image_end=0
  for ((i = 0; i < sections; i++)); do
    at=$((table + 40 * i))
    name=$(dd if="$1" bs=1 skip="$at" count=8 status=none | tr -d '\0')
    size=$(u32 "$1" $((at + 8))) raw=$(u32 "$1" $((at + 16))) start=$(u32 "$1" $((at + 20)))
    [ "$raw" -gt 0 ] || continue  # nothing in the file (.bss)
    [ "$size" -le "$raw" ] || size=$raw
    case $name in
      .text) text_start=$start text_size=$size ;;
      .rsrc) rsrc_start=$start rsrc_size=$size ;;
    esac
    [ "$start" -le "$last" ] || { last=$start image_end=$((start + size)); }
  done
}

bash "$wine_run" "$prefix" cmd /c exit 0 >/dev/null  # the prefix, if this runs alone

case $case_name in
  blocked_entries)
    # A payload file that cannot be created: held by another process without sharing or for
    # reading only, or a folder in its place. The rows before it are written, the box names it,
    # it keeps its bytes, nothing after it is written and nothing is started. A held leftover
    # Setup.exe.new lets every row be written but not the unpacking.
    while read -r name share row reason; do
      label="$name $share"
      fresh_temp "$name-$share"
      mkdir -p "$W"
      if [ "$share" = folder ]; then mkdir "$W/$name"; else echo "held by another process" >"$W/$name"; fi
      [ "$share" = folder ] || hold "$W_win\\$name" "$share"
      run_with_box "$setup"
      release
      if [ "$name" = Setup.exe.new ]; then
        expect_box "$label" EUnpackError "Datei \"$W_win\\$setup_ex_\" kann nicht entpackt werden (Lzrw1 : Outputfile $W_win\\Setup.exe.new can not be opened !)."
      else
        expect_box "$label" EFCreateError "Datei \"$W_win\\$name\" kann nicht erstellt werden. $reason."
      fi
      expect_rows_before "$label" "$row" "$name"
      if [ "$share" = folder ]; then
        check "$label: the folder stays empty" "" "$(ls -A "$W/$name")"
      else
        check "$label: the held file keeps its bytes" "held by another process" "$(cat "$W/$name")"
      fi
      check "$label: no Setup.exe" no "$([ -e "$W/Setup.exe" ] && echo yes || echo no)"
      expect_not_started "$label"
      expect_nothing_elsewhere "$label"
    done <<TABLE
${names[3]} none 4 Sharing violation
${names[0]} read 1 Sharing violation
${names[7]} none 8 Sharing violation
${names[3]} folder 4 Access denied
Setup.exe.new none 9 -
TABLE
    ;;
  held_setup)
    # An earlier run's Setup.exe that cannot be replaced by this run's: held for reading (a
    # reader or a scanner), running, or held without any sharing. Another program there (a
    # probe, where this run carries the demo setup) is refused with the system's reason and never
    # started; the very program this run unpacked (the same pre-installer run twice) is started,
    # held for reading by the demo setup, running by the slow variant's probe. Never a part of
    # the new one, no Setup.exe.new left.
    while read -r how which reason; do
      label="Setup.exe $how, $which"
      fresh_temp "setup-$how-$which"
      mkdir -p "$W"
      program=$setup earlier=$probe
      [ "$which $how" != "same read" ] || earlier=$demo_setup
      [ "$which $how" != "same running" ] || program=$slow
      cp "$earlier" "$W/Setup.exe"
      case $how in
        read | none) hold "$W_win\\Setup.exe" "$how" ;;
        running)
          # Started from the work folder as the earlier run started it, still running meanwhile.
          PROBE_MS=4000 bash "$wine_run" "$prefix" cmd /c "cd /d $W_win&& Setup.exe" >/dev/null 2>&1 &
          holders+=($!)
          await grep -qs '^start' "$W/probe.log"
          ;;
      esac
      run_with_box "$program"
      if [ "$how" = running ]; then
        check "$label: the earlier one still ran" "" "$(grep '^end' "$W/probe.log")"
      fi
      release
      if [ "$which" = other ]; then
        expect_box "$label" EReplaceError "Datei \"$W_win\\Setup.exe\" kann nicht ersetzt werden. $reason."
        if [ "$how" = running ]; then
          expect_probes "$label: only the earlier one" "$W/probe.log" 1
        else
          expect_not_started "$label"
        fi
        check "$label: the demo setup not started" no "$([ -e "$W/Setup.log" ] && echo yes || echo no)"
      else
        expect_no_box "$label"
        if [ "$how" = running ]; then
          expect_probes "$label" "$W/probe.log" 2
        else
          check "$label: the new setup started" yes "$(demo_setup_done)"
        fi
      fi
      if [ "$program" = "$slow" ]; then expect_whole "$label"; else expect_rows_before "$label" 9; fi
      check "$label: the earlier Setup.exe kept" same "$(same "$earlier" "$W/Setup.exe")"
      expect_no_leftover "$label"
      expect_nothing_elsewhere "$label"
    done <<TABLE
read other Access denied
running other Access denied
none other Access denied
read same -
running same -
TABLE
    ;;
  disk_full)
    # A write that falls short (a file-size limit, which wine reports as a full disk, with the
    # signal ignored so that it falls short instead of ending the process): the report names the
    # file and the reason, the part written is removed, the rows before it stay, nothing after it
    # is written and nothing is started. Another wine process keeps the prefix's server running
    # meanwhile, so that no server starts under the limit.
    limit_kb=200 k=0 i=0
    for name in "${names[@]}"; do
      i=$((i + 1))
      [ "$k" -eq 0 ] && [ "$(stat -c %s "$payload/$name")" -gt $((limit_kb * 1024)) ] && k=$i
    done
    [ "$k" -gt 0 ] || { echo "FAIL no payload file above ${limit_kb} KB"; exit 1; }
    echo "keeps the server running" >"$root/keepalive"
    hold "$(wine_path "$root/keepalive")" read
    fresh_temp disk-full
    (trap '' XFSZ; ulimit -f "$limit_kb"; run_with_box "$setup"; echo "$rc $box_found" >"$root/limited")
    read -r rc box_found <"$root/limited"
    box=$root/box.txt
    release
    label="disk full in ${names[k - 1]}"
    expect_box "$label" EWriteError "Datei \"$W_win\\${names[k - 1]}\" kann nicht geschrieben werden. Disk full."
    expect_rows_before "$label" "$k"
    check "$label: no Setup.exe" no "$([ -e "$W/Setup.exe" ] && echo yes || echo no)"
    expect_not_started "$label"
    expect_nothing_elsewhere "$label"
    ;;
  work_folder_is_a_file)
    # The folder cannot be made: the report names it and the system's reason; the file stays.
    fresh_temp file
    echo "a file of that name" >"$W"
    run_with_box "$setup"
    expect_box "file as work folder" EFolderError "Ordner \"$W_win\" kann nicht erstellt werden. File already exists."
    check "file as work folder: the file keeps its bytes" "a file of that name" "$(cat "$W")"
    expect_not_started "file as work folder"
    expect_nothing_elsewhere "file as work folder"
    ;;
  read_only)
    # A file of an earlier run with the read-only attribute, set from either side: wine shows a
    # file without write bits as R, and attrib +r takes the write bits away. Observed under wine
    # 8: as root the file is replaced all the same (root opens it anyway) and stays read-only; as
    # another user a payload file is refused with "Access denied" (read_only_as_user) while a
    # read-only Setup.exe is replaced (wine renames over it). Either outcome is sound; what must
    # never happen is exit code 0 over a stale file or with the earlier setup program started.
    while read -r name how; do
      label="read-only $name ($how)"
      fresh_temp "ro-$name-$how"
      mkdir -p "$W"
      if [ "$name" = Setup.exe ]; then cp "$probe" "$W/$name"; else echo "stale copy" >"$W/$name"; fi
      cp "$W/$name" "$root/stale"
      case $how in
        chmod) chmod a-w "$W/$name" ;;
        attrib) bash "$wine_run" "$prefix" cmd /c attrib +r "$W_win\\$name" >/dev/null 2>&1 ;;
      esac
      check "$label: read-only to wine" yes "$(attributes "$W_win\\$name" | grep -q R && echo yes || echo no)"
      check "$label: no write bits" "" "$(stat -c %A "$W/$name" | tr -cd w)"
      run_with_box "$setup"
      if [ "$rc" -eq 0 ]; then
        outcome=replaced
        expect_no_box "$label"
        if [ "$name" = Setup.exe ]; then
          check "$label: replaced by the new one" same "$(same "$demo_setup" "$W/Setup.exe")"
        fi
        expect_rows_before "$label" 9
        check "$label: the new setup started" yes "$(demo_setup_done)"
        check "$label: the earlier setup not started" no "$([ -e "$W/probe.log" ] && echo yes || echo no)"
        [ -n "$(stat -c %A "$W/$name" | tr -cd w)" ] || outcome="replaced, still read-only"
      else
        outcome="refused: $(box_line)"
        if [ "$name" = Setup.exe ]; then
          # Not met so far: a box, with the earlier one kept and not started, would be sound.
          check "$label: exit code" 1 "$rc"
          check "$label: box" yes "$box_found"
        else
          row=$(for i in "${!names[@]}"; do [ "${names[$i]}" != "$name" ] || echo $((i + 1)); done)
          expect_box "$label" EFCreateError "Datei \"$W_win\\$name\" kann nicht erstellt werden. Access denied."
          expect_rows_before "$label" "$row" "$name"
        fi
        check "$label: keeps its bytes" same "$(same "$root/stale" "$W/$name")"
        expect_not_started "$label"
      fi
      expect_no_leftover "$label"
      expect_nothing_elsewhere "$label"
      echo "     observed as $(id -un): $label: $outcome"
    done <<TABLE
${names[2]} chmod
${names[2]} attrib
Setup.exe chmod
Setup.exe attrib
TABLE
    ;;
  read_only_as_user)
    # The same as an ordinary user, who cannot open what has no write bits: in a prefix of that
    # user's own, made for this test. Run as root only; as anyone else read_only is this already.
    if [ "$(id -u)" -ne 0 ] || ! id nobody >/dev/null 2>&1; then
      echo "SKIP read_only as another user needs root and the user nobody"
      exit 77
    fi
    user_root=$(mktemp -d)
    trap 'touch "$root/release"; rm -rf "$root" "$user_root"' EXIT
    mkdir -p "$user_root/tests/win32" "$user_root/tests/support" "$user_root/bin"
    cp "${BASH_SOURCE[0]}" "$here/wine_helpers.sh" "$user_root/tests/win32/"
    cp "$here/../support/check.sh" "$here/../support/payload_table.sh" "$user_root/tests/support/"
    cp "$PAYLOAD_TABLE" "$user_root/payload_table.txt"
    cp "$wine_run" "$user_root/wine-run.sh"
    cp "$press_ok" "$hold_file" "$setup" "$demo_setup" "$probe" "$user_root/bin/"
    cp -r "$payload" "$user_root/payload"
    chown -R nobody:nogroup "$user_root"
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME="$user_root" TMPDIR="$user_root"
             PAYLOAD_TABLE="$user_root/payload_table.txt")
    bin=$user_root/bin
    (cd "$user_root" && "${as_user[@]}" bash tests/win32/faults_wine_test.sh read_only \
      "$user_root/wine-run.sh" "$user_root/prefix" "$bin/$(basename "$press_ok")" \
      "$bin/$(basename "$hold_file")" "$bin/$(basename "$setup")" "$user_root/payload" \
      "$bin/$(basename "$demo_setup")" - - "$bin/$(basename "$probe")")
    rc=$?
    "${as_user[@]}" bash "$user_root/wine-run.sh" "$user_root/prefix" --remove
    exit "$rc"
    ;;
  concurrent)
    # A second run while the first one's setup program (a probe that takes its time) still runs:
    # it ends, with exit code 0 (the running Setup.exe cannot be replaced and is started again)
    # or a box that a file is in use; either way only whole files and only a whole Setup.exe.
    label="second run"
    fresh_temp second
    export PROBE_MS=3000
    run_with_box "$slow"
    expect_no_box "$label: the first"
    await grep -qs '^start' "$W/probe.log"
    first=$(awk '$1 == "start" { print $2; exit }' "$W/probe.log" 2>/dev/null)
    check "$label: the first one's setup started" yes "$([ -n "$first" ] && echo yes || echo no)"
    run_with_box "$slow"
    check "$label: the first one's setup still ran meanwhile" "" "$(grep "^end $first\$" "$W/probe.log")"
    case $rc in
      0) expect_no_box "$label"; started=2 ;;
      *) check "$label: exit code" 1 "$rc"
         check "$label: box" yes "$box_found"
         check "$label: the box says a file of the work folder is in use" yes \
           "$(in_use_box <"$box" && echo yes || echo "no: $(box_class) $(box_line)")"
         started=1 ;;
    esac
    expect_probes "$label" "$W/probe.log" "$started"
    expect_whole "$label"
    for name in "${names[@]}" Setup.exe; do
      check "$label: $name there" yes "$([ -e "$W/$name" ] && echo yes || echo no)"
    done
    expect_nothing_elsewhere "$label"
    echo "     observed: second run while the first one's setup runs: exit code $rc $(box_line)"

    # Two started at once, or the second up to 0.05 s later, so that its steps meet the first
    # one's writing, unpacking and launch (under wine they meet now and then, not every round).
    # Every box is answered while either still runs.
    export PROBE_MS=300
    round=0
    for delay in 0 0 0.005 0.01 0.015 0.02 0.03 0.05; do
      round=$((round + 1)) label="two at once, $delay s apart (round $round)"
      fresh_temp "both-$round"
      sides=()
      for side in a b; do
        [ "$side" = a ] || sleep "$delay"
        (cd "$cwd" && timeout -k 5 60 bash "$wine_run" "$prefix" cmd /c \
          "set TMP=$T_win&& set TEMP=$T_win&& $(wine_path "$slow")" >/dev/null 2>&1 </dev/null
         echo $? >"$root/$side.rc") &
        sides+=($!)
      done
      : >"$root/boxes.txt"
      rm -f "$root/sides.done"
      (while [ ! -e "$root/sides.done" ]; do
         bash "$wine_run" "$prefix" "$press_ok" 1 2>/dev/null | tr -d '\r' >>"$root/boxes.txt"
       done) &
      watcher=$!
      wait "${sides[@]}"  # a side with a box ends once the watcher has answered it
      touch "$root/sides.done"
      wait "$watcher"
      codes="$(cat "$root/a.rc") $(cat "$root/b.rc")"
      zeros=0 ones=0
      for code in $codes; do
        case $code in 0) zeros=$((zeros + 1)) ;; 1) ones=$((ones + 1)) ;; esac
      done
      check "$label: each ends with exit code 0 or 1" 2 $((zeros + ones))
      check "$label: a box for each exit code 1" "$ones" "$(grep -c '^title: Anwendungsfehler$' "$root/boxes.txt")"
      check "$label: each box says a file of the work folder is in use" yes \
        "$(in_use_box <"$root/boxes.txt" && echo yes || echo "no: $(cat "$root/boxes.txt")")"
      expect_probes "$label" "$W/probe.log" "$zeros"
      expect_whole "$label"
      expect_nothing_elsewhere "$label"
      echo "     observed: $label: exit codes $codes$(grep -A1 '^text:' "$root/boxes.txt" | sed -n 's/^Datei/; Datei/p' | tr -d '\n')"
    done
    ;;
  cuts)
    # The program cut off: inside its headers, its code, its resource section (where the payload
    # is), at its last section's last byte and at the file's last byte. No cut may write a
    # damaged payload file or start a damaged setup program, and none that takes away a part of
    # the payload's section may end with exit code 0.
    # Observed under wine 8: a cut anywhere up to the last section is refused by the loader
    # before any of our code runs (cmd: "Can't recognize" without a PE header, "winevdm: can't
    # exec" with a damaged one, "wine: failed to start" for cut sections) and nothing is made.
    # The loader reads a file up to 511 bytes short of its last section as if it were padded,
    # and never reads the symbols behind it: a cut there (into debug information, behind the
    # payload) runs as the whole program. That is not detected, since nothing on Windows checks
    # the file as a whole, and checked to behave exactly as the whole program does.
    read_layout "$setup"
    size=$(stat -c %s "$setup")
    [ -n "$text_start" ] && [ -n "$rsrc_start" ] || { echo "FAIL no .text or .rsrc in $setup"; exit 1; }
    rsrc_end=$((rsrc_start + rsrc_size))
    mkdir -p "$root/cut"
    cut=$root/cut/Setup_Brimvale.exe  # the box names the module by this name
    refused=0 reported=0 ran=0
    points=$(printf '%s\n' \
      "40 in the DOS header" \
      "$((pe + 10)) in the PE file header" \
      "$((table + 20)) in the section table" \
      "$((headers - 1)) at the headers' last byte" \
      "$((text_start + text_size / 2)) in the code" \
      "$((rsrc_start + 32)) in the resource directory" \
      "$((rsrc_start + rsrc_size / 2)) in the payload's data" \
      "$((rsrc_end - 1)) at the resource section's last byte" \
      "$((image_end - 1)) at the last section's last byte")
    [ "$size" -le "$image_end" ] || points+=$'\n'"$((size - 1)) at the file's last byte, behind the sections"
    while read -r at where; do
      label="cut at $at ($where)"
      fresh_temp "cut-$at"
      head -c "$at" "$setup" >"$cut"
      run_with_box "$cut"
      if [ "$rc" -eq 0 ]; then
        ran=$((ran + 1))
        # Only within the last 511 bytes of the image, which the loader takes as padded: a cut
        # there leaves the entries' bytes as they were (checked below; a cut into them fails the
        # program's checksum table).
        check "$label: exit code 0 only for a cut the loader pads" yes \
          "$([ "$at" -ge $((rsrc_end - 511)) ] && echo yes || echo no)"
        check "$label: no box" no "$box_found"
        expect_rows_before "$label" 9
        check "$label: the new setup whole" same "$(same "$demo_setup" "$W/Setup.exe")"
        check "$label: the new setup started" yes "$(demo_setup_done)"
        expect_nothing_elsewhere "$label"
        echo "     observed: $label: loaded, runs as the whole program (not detected)"
      elif [ "$box_found" = yes ]; then
        # A program that loads and reports: whatever it wrote is whole.
        reported=$((reported + 1))
        for name in "${names[@]}"; do
          [ ! -e "$W/$name" ] || check "$label: $name whole" same "$(same "$payload/$name" "$W/$name")"
        done
        check "$label: no Setup.exe" no "$([ -e "$W/Setup.exe" ] && echo yes || echo no)"
        expect_not_started "$label"
        expect_nothing_elsewhere "$label"
        echo "     observed: $label: exit code $rc, box $(box_class): $(box_line)"
      else
        refused=$((refused + 1))
        check "$label: nothing made" "" "$(ls -A "$T")"
        check "$label: nothing in the working directory" "" "$(ls -A "$cwd")"
        echo "     observed: $label: exit code $rc, refused: $(tr -d '\r' <"$root/out.txt" | head -n 1)"
      fi
    done <<<"$points"
    echo "     $(grep -c . <<<"$points") cuts: $refused refused by the loader, $reported reported," \
      "$ran loaded and ran whole"
    ;;
  *) echo "FAIL no such case: $case_name"; exit 1 ;;
esac

[ "$failures" -eq 0 ]
