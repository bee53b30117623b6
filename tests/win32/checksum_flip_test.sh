#!/usr/bin/env bash
# A tool-made Setup_Brimvale.exe under wine with one byte of an entry changed after make: the
# first, a middle and the last byte of each of the eight. Each run ends in the report naming that
# entry as damaged, exit code 1, the entries before it written as delivered, nothing from it on, nothing
# started. Then the checksum table damaged (its bytes, or its size or place in the resource
# directory, up to past the image) and an entry placed past the image: the report names the first
# entry whose check cannot be made, and no run faults.
# Usage: checksum_flip_test.sh WINE_RUN PREFIX PREINST STUB_EXE PAYLOAD_DIR PRESS_OK PYTHON
set -u
wine_run=$1 prefix=$2 preinst=$3 stub=$4 payload=$5 press_ok=$6 python=$7
. "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"
. "$(dirname "${BASH_SOURCE[0]}")/wine_helpers.sh"
run() { bash "$wine_run" "$prefix" "$@"; }
. "$(dirname "${BASH_SOURCE[0]}")/../support/payload_table.sh"
d=$(mktemp -d)
trap 'rm -rf "$d"' EXIT

work=$(wine_work_folder "$wine_run" "$prefix") || exit 1

"$preinst" make "$stub" "$d/good.exe" --from "$payload" || { echo "FAIL make"; exit 1; }
# Each entry's place in the file and that of its directory entry (place and size, 4 bytes each),
# read by an independent PE reader; the same for the table, on a line of its own.
"$python" - "$d/good.exe" > "$d/offsets" 2> "$d/table" <<'PY'
import sys, pefile
pe = pefile.PE(sys.argv[1])
for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
    for n in t.directory.entries:
        e = n.directory.entries[0].data.struct
        row = f"{n.name} {pe.get_offset_from_rva(e.OffsetToData)} {e.Size} {e.get_file_offset()}"
        if str(t.name) == "FILE":
            print(row)
        elif str(t.name) == "CRC32C" and str(n.name) == "FILE":
            print(row, file=sys.stderr)
PY
check "eight entries found" "${#names[@]}" "$(wc -l < "$d/offsets")"
check "the table found" 1 "$(wc -l < "$d/table")"

# The sound program first: every entry written, Setup.exe started.
rm -rf "$work"
(cd "$d" && run "$d/good.exe")
check "sound program: exit code" 0 $?
for n in "${names[@]}"; do
  check "sound program: $n" same "$(cmp -s "$payload/$n" "$work/$n" && echo same || echo differs)"
done
wait_for_setup "$work"
check "sound program: the setup ran" 0 $?

# The box's text as UTF-8, whichever code page press_ok read it in (UTF-8 or Windows-1252).
as_utf8() {
  if iconv -f UTF-8 -t UTF-8 <<<"$1" >/dev/null 2>&1; then echo "$1"; else iconv -f CP1252 -t UTF-8 <<<"$1"; fi
}

# Runs $d/flipped.exe, which must end in the report naming row $2's resource as damaged (an
# entry or the table that fails its check) or, with $3 = missing, as not found (an entry that
# cannot be loaded at all), with the rows before it written as delivered and nothing from it on,
# nothing started. $1 labels the checks.
expect_refused() {
  local label=$1 k=$2 i=0 n class=EResDamaged
  local text="Ressource ${resources[k - 1]} ist beschädigt. Bitte laden Sie das Installationsprogramm neu herunter."
  if [ "${3:-damaged}" = missing ]; then
    class=EResNotFound text="Ressource ${resources[k - 1]} wurde nicht gefunden."
  fi
  rm -rf "$work"
  run "$press_ok" 30 > "$d/box" &
  local watcher=$!
  (cd "$d" && timeout 60 bash "$wine_run" "$prefix" "$d/flipped.exe")
  local rc=$?
  wait "$watcher"
  local box_found=$?
  tr -d '\r' < "$d/box" > "$d/box.txt"
  check "$label: exit code" 1 "$rc"
  check "$label: the box was there" 0 "$box_found"
  check "$label: reported as" yes "$(grep -Eq "^text: Exception $class in Modul flipped\.exe bei [0-9A-F]{8}\.\$" "$d/box.txt" && echo yes || echo "no: $(cat "$d/box.txt")")"
  check "$label: names its entry" "$text" "$(as_utf8 "$(grep -a -A1 '^text:' "$d/box.txt" | tail -n 1)")"
  for n in "${names[@]}"; do
    i=$((i + 1))
    if [ "$i" -lt "$k" ]; then
      cmp -s "$payload/$n" "$work/$n"
      check "$label: row $i written as delivered" 0 $?
    else
      [ -e "$work/$n" ]
      check "$label: row $i not written" 1 $?
    fi
  done
  for n in Setup.exe Setup.exe.new Setup.log; do
    [ -e "$work/$n" ]
    check "$label: no $n (nothing started)" 1 $?
  done
  runs=$((runs + 1))
}
# AT VALUE BYTES: writes the number VALUE little-endian as BYTES bytes at AT of $d/flipped.exe.
put() {
  local at=$1 value=$2 bytes=$3 i octal=
  for ((i = 0; i < bytes; i++)); do octal+=$(printf '\\%03o' $(((value >> (8 * i)) & 255))); done
  printf "$octal" | dd of="$d/flipped.exe" bs=1 seek="$at" conv=notrunc status=none
}
flip() {  # AT: one byte of $d/flipped.exe changed
  put "$1" $(($(od -An -tu1 -j "$1" -N1 "$d/flipped.exe" | tr -d ' ') ^ 0x5A)) 1
}

runs=0
while read -r name offset size _; do
  # The entry's row (1 to 8) by its name, which preinst stores upper case.
  k=0
  for i in "${!resources[@]}"; do [ "${resources[$i]^^}" = "$name" ] && k=$((i + 1)); done
  check "$name: a row of the table" yes "$([ "$k" -gt 0 ] && echo yes || echo no)"
  for at in "$offset" $((offset + size / 2)) $((offset + size - 1)); do
    cp "$d/good.exe" "$d/flipped.exe"
    flip "$at"
    expect_refused "${resources[k - 1]} byte $((at - offset)) of $size" "$k"
  done
done < "$d/offsets"
check "runs" $((3 * ${#names[@]})) "$runs"

# The table damaged: no entry can be checked, so the first one asked for is reported. Its
# directory entry: the place (an RVA) at +0, the size at +4.
read -r _ table table_size table_entry < "$d/table"
read -r _ _ _ test3_entry < <(sed -n 3p "$d/offsets")
past_image=$((0x7fff0000))
cases=(
  "the table's first byte|1|damaged|flip $table"
  "the table's row count|1|damaged|flip $((table + 8))"
  "the table's own CRC-32C|1|damaged|flip $((table + table_size - 1))"
  "the table cut to its header|1|damaged|put $((table_entry + 4)) 12 4"
  "the table of size 0|1|damaged|put $((table_entry + 4)) 0 4"
  "the table's size past the image|1|damaged|put $((table_entry + 4)) $past_image 4"
  "the table's place past the image|1|damaged|put $table_entry $past_image 4"
  "Test3's size past the image|3|missing|put $((test3_entry + 4)) $past_image 4"
  "Test3's place past the image|3|missing|put $test3_entry $past_image 4"
)
runs=0
for row in "${cases[@]}"; do
  IFS='|' read -r label k kind damage <<<"$row"
  cp "$d/good.exe" "$d/flipped.exe"
  $damage
  expect_refused "$label" "$k" "$kind"
done
check "table runs" ${#cases[@]} "$runs"

[ "$failures" -eq 0 ]
