#!/usr/bin/env bash
# Damaged, concurrent and faulted pre-installers, run for real: cut off, bytes flipped in the
# payload directory and in every entry, a previous run's Setup.exe in place, two started at once,
# a full disk, temporary directories that cannot be used. Every run is bounded by a timeout and
# checked for its exit code, its report, what it left in the work folder, what it wrote elsewhere
# and whether a setup program was started.
# Usage: damaged_installer_test.sh CASE STUB PREINST MAKE_CONTAINER PAYLOAD_LAYOUT
set -uo pipefail
case_name=$1 stub=$2 preinst=$3 mkc=$4 layout_tool=$5
ulimit -c 0

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
fail() { echo "FAIL [$case_name]: $*" >&2; exit 1; }

. "$(dirname "${BASH_SOURCE[0]}")/../support/payload_table.sh"
. "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"
P=$root/payload
mkdir -p "$P" "$root/bin" "$root/runs" "$root/cwd"
prog=$root/bin/Setup_Brimvale  # the report names the module by this file name
good=$root/good
started=$root/started          # every start of a probe setup program, and its end

# A "Setup.exe" that records its start and, as its very last line, its end: a start without an
# end is a program that was not complete when it ran. Padding makes it span several blocks.
probe() {
  echo '#!/bin/sh'
  echo "echo \"start \$\$ \$(pwd -P)\" >> '$started'"
  for i in $(seq 1 "${1:-2000}"); do echo "# padding line $i of the probe setup program ......"; done
  echo "echo \"end \$\$\" >> '$started'"
}

make_payload() {
  local i=0
  for n in "${names[@]}"; do
    i=$((i + 1))
    # $large (bytes), when set, is the size of row 2: an entry checked in pieces on threads.
    if [ "$i" -eq 2 ] && [ -n "${large:-}" ]; then
      head -c "$large" /dev/urandom > "$P/$n"
    else
      head -c $((9000 * i + 17)) /dev/urandom > "$P/$n"
    fi
  done
  contain "$P" "$mkc" || fail "make_container"
  probe "$@" > "$root/probe.sh"
  "$mkc" "$root/probe.sh" "$P/$setup_ex_" || fail "make_container"
  payload_rows "$P"
  "$preinst" make "$stub" "$good" "${table_rows[@]}" || fail "preinst make"
  "$layout_tool" layout "$good" > "$root/layout" || fail "layout"
  size=$(stat -c %s "$good")
  stub_end=$(awk -v first="${resources[0]^^}" '$1 == "entry" && $2 == first { print $3 }' "$root/layout")
  dir_start=$(awk '$1 == "directory" { print $2 }' "$root/layout")
  [ "$stub_end" -eq "$(stat -c %s "$stub")" ] || fail "layout: first entry at $stub_end"
}

# Field f of the layout's line of entry k (1 to 8), which names it as preinst stores it.
entry_field() { awk -v n="${resources[$1 - 1]^^}" -v f="$2" '$1 == "entry" && $2 == n { print $f }' "$root/layout"; }

# Runs $prog with a fresh temporary directory of its own (or $2), bounded; sets rc, T, W, err.
attempt() {
  local label=$1
  T=${2:-$root/runs/$label}
  W=$T/Inst-Setup_Brimvale
  err=$root/runs/$label.err
  mkdir -p "$T" 2>/dev/null  # not where the case wants it impossible
  (cd "$root/cwd" && TMPDIR=$T timeout -k 5 20 "$prog" > "$root/runs/$label.out" 2> "$err" < /dev/null)
  rc=$?
  [ "$rc" -ne 124 ] && [ "$rc" -ne 137 ] || [ "${may_hang:-no}" = yes ] ||
    fail "$label: hung (killed by the timeout)"
}

# Nothing outside the work folder: the temporary directory holds only the work folder, the
# working directory and the test's own folder nothing new.
expect_nothing_outside() {
  local extra
  extra=$(ls -A "$T" | grep -v '^Inst-Setup_Brimvale$')
  [ -z "$extra" ] || fail "$1: wrote outside the work folder: $extra"
  [ -z "$(ls -A "$root/cwd")" ] || fail "$1: wrote into the working directory"
  [ -z "$(ls -A "$root" | grep -Ev '^(payload|bin|runs|cwd|good|started|probe.sh|layout|old.exe)$')" ] ||
    fail "$1: wrote into the test folder: $(ls -A "$root")"
}

expect_report() {  # expect_report LABEL CLASS MESSAGE
  [ "$rc" -eq 1 ] || fail "$1: exit code $rc, expected 1; stderr: $(cat "$err")"
  [ "$(sed -n 1p "$err")" = Anwendungsfehler ] || fail "$1: report title: $(cat "$err")"
  sed -n 2p "$err" | grep -Eq "^Exception $2 in Modul Setup_Brimvale bei [0-9A-F]{8}\.\$" ||
    fail "$1: report head: $(cat "$err")"
  [ "$(sed -n 3p "$err")" = "$3" ] || fail "$1: report: $(cat "$err")"
  [ "$(wc -l < "$err")" -eq 3 ] || fail "$1: report has extra lines: $(cat "$err")"
}
expect_report_for() {  # expect_report_for LABEL RESOURCE
  expect_report "$1" EResNotFound "Ressource $2 wurde nicht gefunden."
}
# An entry that is there but fails its checksum: damaged, not missing.
expect_damaged_for() {  # expect_damaged_for LABEL RESOURCE
  expect_report "$1" EResDamaged \
    "Ressource $2 ist beschädigt. Bitte laden Sie das Installationsprogramm neu herunter."
}

# Rows 1 to k-1 written as they are in the payload, nothing from row k on, no Setup.exe.
expect_rows_before() {  # expect_rows_before LABEL K
  local i=0
  for n in "${names[@]}"; do
    i=$((i + 1))
    if [ "$i" -lt "$2" ]; then
      cmp -s "$P/$n" "$W/$n" || fail "$1: row $i ($n) not written as in the payload"
    else
      [ ! -e "$W/$n" ] || fail "$1: row $i ($n) written after the damaged one"
    fi
  done
  [ ! -e "$W/Setup.exe" ] || fail "$1: Setup.exe made"
}

expect_not_started() {
  [ ! -e "$started" ] || fail "$1: a setup program was started: $(cat "$started")"
}

finish_run() { rm -rf "$root/runs/$1" "$root/runs/$1".*; }

# Waits (bounded) until every started probe has ended; fails on one that never ends.
probes_ended() {
  [ "$(grep -c '^start' "$started" 2>/dev/null || echo 0)" -eq "$(grep -c '^end' "$started" 2>/dev/null || echo 0)" ]
}
await_probes() {
  await probes_ended || fail "$1: a started setup program never reached its end: $(cat "$started")"
}

case $case_name in
  cuts)
    # 64 points spread over the whole file, and every edge of the directory and the entries.
    make_payload
    points=()
    for i in $(seq 1 64); do points+=($((i * size / 65))); done
    while read -r kind a b; do
      case $kind in
        record | trailer) points+=($((a - 1)) "$a" $((a + 1))) ;;
        directory) points+=($((a - 1)) "$a" $((a + 1)) $((a + b - 1))) ;;
        entry) points+=("$a" $((a + 1)) $((a + b - 1))) ;;
        end) points+=($((a - 1))) ;;
      esac
    done < <(awk '{ if ($1 == "entry") print $1, $3, $4; else print $1, $2, $3 }' "$root/layout")
    in_stub=0 in_payload=0 stub_reports=0
    for cut in $(printf '%s\n' "${points[@]}" | sort -nu); do
      [ "$cut" -gt 0 ] && [ "$cut" -lt "$size" ] || continue
      head -c "$cut" "$good" > "$prog"; chmod +x "$prog"
      # A sanitizer build cut inside its own data (pages the loader maps past the file's end)
      # can spin in the sanitizer's run time before any code of ours runs: seen under ASan with
      # a cut in .data, a loop of page-sized mmaps until the bound. Only there a hang counts as
      # a program that did not run; it must still write and start nothing.
      may_hang=no
      [ "$cut" -lt "$stub_end" ] && [ -n "${ASAN_OPTIONS:-}" ] && may_hang=yes
      attempt "cut$cut"
      may_hang=no
      if [ "$cut" -lt "$stub_end" ]; then
        # The program itself is cut: the system may refuse to start it or it may fail to load;
        # it must not succeed, write a payload file or start anything.
        in_stub=$((in_stub + 1))
        [ "$rc" -ne 0 ] || fail "cut at $cut (inside the program): exit code 0"
        [ "$rc" -ne 1 ] || { expect_report_for "cut at $cut" "${resources[0]}"; stub_reports=$((stub_reports + 1)); }
        [ ! -d "$W" ] || [ -z "$(ls -A "$W")" ] || fail "cut at $cut: wrote $(ls "$W")"
      else
        in_payload=$((in_payload + 1))
        expect_report_for "cut at $cut" "${resources[0]}"
        [ -z "$(ls -A "$W")" ] || fail "cut at $cut: wrote $(ls "$W")"
      fi
      expect_nothing_outside "cut at $cut"
      expect_not_started "cut at $cut"
      finish_run "cut$cut"
    done
    echo "cuts: $((in_stub + in_payload)) runs, $in_payload in the payload (each exit 1 naming ${resources[0]})," \
      "$in_stub inside the program itself ($stub_reports of them ran and reported ${resources[0]})"
    ;;
  directory_flips)
    # Every byte of the directory and the trailer, inverted in turn.
    make_payload
    runs=0
    for ((at = dir_start; at < size; at++)); do
      cp "$good" "$prog"
      "$layout_tool" flip "$prog" "$at" || fail "flip $at"
      attempt "flip$at"
      expect_report_for "byte $at flipped" "${resources[0]}"
      [ -z "$(ls -A "$W")" ] || fail "byte $at flipped: wrote $(ls "$W")"
      expect_nothing_outside "byte $at flipped"
      expect_not_started "byte $at flipped"
      finish_run "flip$at"
      runs=$((runs + 1))
    done
    echo "directory_flips: $runs runs, each exit 1 naming ${resources[0]} with nothing written"
    ;;
  entry_flips)
    # The first, a middle and the last byte of each entry: the rows before it are written.
    make_payload
    runs=0
    for k in $(seq 1 "${#names[@]}"); do
      offset=$(entry_field "$k" 3) length=$(entry_field "$k" 4)
      for at in "$offset" $((offset + length / 2)) $((offset + length - 1)); do
        cp "$good" "$prog"
        "$layout_tool" flip "$prog" "$at" || fail "flip $at"
        attempt "entry$k-$at"
        expect_damaged_for "entry $k byte $at flipped" "${resources[k - 1]}"
        expect_rows_before "entry $k byte $at flipped" "$k"
        expect_nothing_outside "entry $k byte $at flipped"
        expect_not_started "entry $k byte $at flipped"
        finish_run "entry$k-$at"
        runs=$((runs + 1))
      done
    done
    echo "entry_flips: $runs runs, each exit 1 naming its entry, the rows before it written"
    ;;
  large_entry_flips)
    # An entry of 24 MiB, which the POSIX program checks in up to four pieces, each on a thread
    # of its own: the undamaged program writes it whole, and a byte flipped anywhere in it (its
    # ends, around each quarter, where the pieces part, and at random) is caught before any of
    # it is written, as in a small entry.
    large=$((24 << 20)) make_payload
    cp "$good" "$prog"; attempt good
    [ "$rc" -eq 0 ] || fail "the good run: exit code $rc: $(cat "$err")"
    await_probes "the good run"
    for n in "${names[@]}"; do
      cmp -s "$P/$n" "$W/$n" || fail "the good run: $n not written as in the payload"
    done
    finish_run good
    rm -f "$started"
    offset=$(entry_field 2 3) length=$(entry_field 2 4)
    ats=("$offset" $((offset + length - 1)))
    for q in 1 2 3; do
      ats+=($((offset + length * q / 4 - 1)) $((offset + length * q / 4)))
    done
    for _ in 1 2 3 4; do ats+=($((offset + (RANDOM * 32768 + RANDOM) % length))); done
    runs=0
    for at in "${ats[@]}"; do
      cp "$good" "$prog"
      "$layout_tool" flip "$prog" "$at" || fail "flip $at"
      attempt "large-$at"
      expect_damaged_for "large entry byte $at flipped" Test2
      expect_rows_before "large entry byte $at flipped" 2
      expect_nothing_outside "large entry byte $at flipped"
      expect_not_started "large entry byte $at flipped"
      finish_run "large-$at"
      runs=$((runs + 1))
    done
    echo "large_entry_flips: the good run written whole; $runs runs with a flipped byte, each exit 1 naming Test2"
    ;;
  previous_setup)
    # A good run leaves a Setup.exe; damaged pre-installers run over the same folder afterwards
    # leave it exactly as it was and start nothing.
    make_payload
    T0=$root/runs/shared
    cp "$good" "$prog"; attempt good "$T0"
    [ "$rc" -eq 0 ] || fail "the good run: exit code $rc: $(cat "$err")"
    await_probes "the good run"
    cmp -s "$root/probe.sh" "$W/Setup.exe" || fail "the good run's Setup.exe"
    cp "$W/Setup.exe" "$root/old.exe"
    rm -f "$started"
    middle=$(( (stub_end + dir_start) / 2 ))
    for variant in cut flip_directory flip_entry7 flip_entry8; do
      cp "$good" "$prog"
      case $variant in
        cut) truncate -s "$middle" "$prog"; resource=${resources[0]}; rows=1 ;;
        flip_directory) "$layout_tool" flip "$prog" $((dir_start + 3)); resource=${resources[0]}; rows=1 ;;
        flip_entry7) "$layout_tool" flip "$prog" $(( $(entry_field 7 3) + 5 )); resource=${resources[6]}; rows=7 ;;
        flip_entry8) "$layout_tool" flip "$prog" $(( $(entry_field 8 3) + 5 )); resource=${resources[7]}; rows=8 ;;
      esac
      attempt "$variant" "$T0"
      case $variant in
        flip_entry*) expect_damaged_for "$variant" "$resource" ;;
        *) expect_report_for "$variant" "$resource" ;;
      esac
      cmp -s "$root/old.exe" "$W/Setup.exe" || fail "$variant: the previous Setup.exe changed"
      [ -x "$W/Setup.exe" ] || fail "$variant: the previous Setup.exe lost its permission"
      i=0
      for n in "${names[@]}"; do
        i=$((i + 1))
        [ "$i" -ge "$rows" ] || cmp -s "$P/$n" "$W/$n" || fail "$variant: row $i not rewritten"
      done
      grace 0.3
      expect_not_started "$variant"
    done
    echo "previous_setup: 4 damaged runs over a previous run's folder; its Setup.exe kept, never started"
    ;;
  concurrent)
    # Two pre-installers started at once on the same temporary directory, many times over.
    make_payload 20000
    cp "$good" "$prog"
    rounds=${CONCURRENT_ROUNDS:-25}
    reports=0 with_start=0
    for round in $(seq 1 "$rounds"); do
      T=$root/runs/round$round
      W=$T/Inst-Setup_Brimvale
      mkdir -p "$T"
      rm -f "$started"
      for side in a b; do
        # The second one starts at once or up to 0.1 s later, so that its steps meet every
        # step of the first: its writing, its decompression, its launch.
        [ "$side" = a ] || sleep "0.0$(( (round * 7) % 10 ))"
        (cd "$root/cwd" && TMPDIR=$T timeout -k 5 30 "$prog" > "$T.$side.out" 2> "$T.$side.err" < /dev/null
         echo $? > "$T.$side.rc") &
      done
      wait
      for side in a b; do
        side_rc=$(cat "$T.$side.rc")
        case $side_rc in
          0) [ ! -s "$T.$side.err" ] || fail "round $round $side: exit 0 with a report" ;;
          1) [ "$(sed -n 1p "$T.$side.err")" = Anwendungsfehler ] || fail "round $round $side: $(cat "$T.$side.err")"
             reports=$((reports + 1)) ;;
          *) fail "round $round $side: exit code $side_rc: $(cat "$T.$side.err")" ;;
        esac
      done
      await_probes "round $round"
      # Every file there is whole: the payload's bytes, the complete Setup.exe.
      for n in "${names[@]}"; do
        [ ! -e "$W/$n" ] || cmp -s "$P/$n" "$W/$n" || fail "round $round: $n corrupted"
      done
      [ ! -e "$W/Setup.exe" ] || cmp -s "$root/probe.sh" "$W/Setup.exe" || fail "round $round: Setup.exe corrupted"
      leftovers=$(ls -A "$W" | grep -vxF -f <(printf '%s\n' "${names[@]}" Setup.exe) || true)
      [ -z "$leftovers" ] || fail "round $round: left behind: $leftovers"
      [ "$(grep -c '^start' "$started" 2>/dev/null || echo 0)" -eq 0 ] || with_start=$((with_start + 1))
      rm -rf "$T" "$T".*
    done
    echo "concurrent: $rounds rounds of two runs at once, $reports reports, a setup started in $with_start, every one complete"
    ;;
  disk_full)
    # A real full disk (a small file system of our own): first while writing an entry, then,
    # with room for the eight entries only, while unpacking Setup.exe.
    make_payload
    cp "$good" "$prog"
    unshare -m true 2>/dev/null || { echo "SKIP [$case_name]: no private mounts here"; exit 77; }
    in_small_disk() {  # in_small_disk LABEL KBYTES: runs $prog on a file system of that size
      T=$root/runs/$1
      W=$T/Inst-Setup_Brimvale
      err=$root/runs/$1.err
      mkdir -p "$T"
      unshare -m bash -c 'mount -t tmpfs -o size="$1"k tmpfs "$2" || exit 99
        cd "$3" && TMPDIR=$2 timeout -k 5 20 "$4" 2> "$5" < /dev/null; rc=$?
        # What the run left, copied out before the file system goes with the namespace.
        cp -a "$2/." "$2.after/" 2>/dev/null; exit $rc' _ "$2" "$T" "$root/cwd" "$prog" "$err"
      rc=$?
      [ "$rc" -ne 99 ] || { echo "SKIP [$case_name]: cannot mount a file system"; exit 77; }
      [ "$rc" -ne 124 ] && [ "$rc" -ne 137 ] || fail "$1: hung"
      W=$T.after/Inst-Setup_Brimvale
    }
    mkdir -p "$root/runs/entry.after" "$root/runs/unpack.after"
    in_small_disk entry 100
    i=0 short=0
    for n in "${names[@]}"; do
      i=$((i + 1))
      if [ "$short" -eq 0 ] && cmp -s "$P/$n" "$W/$n"; then continue; fi
      if [ "$short" -eq 0 ]; then
        short=$i  # the row that fell short is removed: no cut entry is left behind
        [ ! -e "$W/$n" ] || fail "disk full: row $i left as a part of its entry ($(stat -c %s "$W/$n") bytes)"
      else
        [ ! -e "$W/$n" ] || fail "disk full: row $i written after the short one"
      fi
    done
    [ "$short" -gt 1 ] || fail "disk full: no row fell short"
    expect_report "disk full in an entry" EWriteError \
      "Datei \"$T/Inst-Setup_Brimvale/${names[short - 1]}\" kann nicht geschrieben werden. No space left on device."
    [ ! -e "$W/Setup.exe" ] && [ ! -e "$W/Setup.exe.new" ] || fail "disk full: unpacked all the same"
    expect_not_started "disk full in an entry"
    # Room for the entries (each rounded up to whole pages) and 16 KB more: Setup.exe does not fit.
    need=16
    for n in "${names[@]}"; do need=$((need + ($(stat -c %s "$P/$n") + 4095) / 4096 * 4)); done
    [ "$(stat -c %s "$root/probe.sh")" -gt 16384 ] || fail "the probe is too small to fall short"
    in_small_disk unpack "$need"
    expect_report "disk full while unpacking" EUnpackError \
      "Datei \"$T/Inst-Setup_Brimvale/$setup_ex_\" kann nicht entpackt werden (Lzrw1 : ERROR WRITING TO $T/Inst-Setup_Brimvale/Setup.exe.new !)."
    for n in "${names[@]}"; do cmp -s "$P/$n" "$W/$n" || fail "disk full while unpacking: $n"; done
    [ ! -e "$W/Setup.exe" ] && [ ! -e "$W/Setup.exe.new" ] || fail "a half-written Setup.exe is left"
    grace 0.3
    expect_not_started "disk full while unpacking"
    echo "disk_full: a short entry write (row $short kept its part, exit 1) and a short unpacking" \
      "(no Setup.exe, nothing started, exit 1)"
    ;;
  temp_dirs)
    # Temporary directories the pre-installer cannot use, and the 255-character buffer's edge.
    make_payload
    cp "$good" "$prog"
    # The longest path that fits with its separator and zero (254 characters) and one more.
    base=$root/runs/long
    mkdir -p "$base"
    fill() {  # a path of exactly $1 characters below $base, made of components of at most 200
      local path=$base
      while [ $(( $1 - ${#path} )) -gt 201 ]; do path=$path/$(printf 'a%.0s' $(seq 1 200)); done
      local rest=$(( $1 - ${#path} - 1 ))
      echo "$path/$(printf 'b%.0s' $(seq 1 "$rest"))"
    }
    fits=$(fill 253) over=$(fill 254)
    attempt fits "$fits"
    [ "$rc" -eq 0 ] || fail "a temporary directory of 253 characters: exit $rc: $(cat "$err")"
    cmp -s "$root/probe.sh" "$fits/Inst-Setup_Brimvale/Setup.exe" || fail "253: no Setup.exe"
    await_probes "253 characters"
    rm -f "$started"
    attempt over "$over"
    expect_report "254 characters" ETempPathError \
      "Kein temporäres Verzeichnis oder sein Pfad ist länger als 254 Zeichen."
    [ ! -e "$over/Inst-Setup_Brimvale" ] || fail "254: a work folder was made"
    # Below a file: the folder cannot be made, the report names it and the system's reason.
    echo x > "$root/runs/file"
    attempt below_file "$root/runs/file/tmp"
    expect_report "below a file" EFolderError \
      "Ordner \"$root/runs/file/tmp/Inst-Setup_Brimvale\" kann nicht erstellt werden. Not a directory."
    # A temporary directory the user may not write into (as nobody, when we are root).
    mkdir -p "$root/runs/closed"; chmod 755 "$root" "$root/runs" "$root/bin"; chmod 555 "$root/runs/closed"
    user=(); [ "$(id -u)" -ne 0 ] || user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    (cd / && TMPDIR=$root/runs/closed timeout -k 5 20 "${user[@]}" "$prog" 2> "$root/runs/closed.err" < /dev/null)
    rc=$? err=$root/runs/closed.err
    expect_report "not writable" EFolderError \
      "Ordner \"$root/runs/closed/Inst-Setup_Brimvale\" kann nicht erstellt werden. Permission denied."
    [ -z "$(ls -A "$root/runs/closed")" ] || fail "not writable: wrote $(ls "$root/runs/closed")"
    # A read-only file system (a tmpfs of our own, mounted so; root meets it too).
    if unshare -m true 2>/dev/null; then
      mkdir -p "$root/runs/ro"
      unshare -m bash -c 'mount -t tmpfs -o ro,size=64k tmpfs "$1" || exit 99
        cd "$2" && TMPDIR=$1 timeout -k 5 20 "$3" 2> "$4" < /dev/null' _ "$root/runs/ro" "$root/cwd" \
        "$prog" "$root/runs/ro.err"
      rc=$? err=$root/runs/ro.err
      if [ "$rc" -ne 99 ]; then
        expect_report "read-only" EFolderError \
          "Ordner \"$root/runs/ro/Inst-Setup_Brimvale\" kann nicht erstellt werden. Read-only file system."
      else
        echo "temp_dirs: no read-only file system here (cannot mount), that part not run"
      fi
    fi
    expect_not_started "temporary directories"
    echo "temp_dirs: 253 characters work, 254 refused, below a file and unwritable reported"
    ;;
  *) fail "no such case" ;;
esac
echo "ok [$case_name]"
