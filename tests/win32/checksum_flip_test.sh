#!/usr/bin/env bash
# A tool-made Setup_Brimvale.exe under wine with one byte of an entry changed after make: the
# first, a middle and the last byte of each of the eight. Each run ends in the report naming that
# entry, exit code 1, the entries before it written as delivered, nothing from it on, nothing
# started. Usage: checksum_flip_test.sh WINE_RUN PREFIX PREINST STUB_EXE PAYLOAD_DIR PRESS_OK PYTHON
set -u
wine_run=$1 prefix=$2 preinst=$3 stub=$4 payload=$5 press_ok=$6 python=$7
. "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"
. "$(dirname "${BASH_SOURCE[0]}")/wine_helpers.sh"
run() { bash "$wine_run" "$prefix" "$@"; }
names=(brimvale.ex_ brimvale.ch_ Liesmich.txt Vertrag.txt eztw32.DL_ gdiplus.dl_ Setup.ex_ Setup.lst)
d=$(mktemp -d)
trap 'rm -rf "$d"' EXIT

work=$(wine_work_folder "$wine_run" "$prefix") || exit 1

"$preinst" make "$stub" "$d/good.exe" --from "$payload" || { echo "FAIL make"; exit 1; }
# Each entry's place in the file, read by an independent PE reader.
"$python" - "$d/good.exe" > "$d/offsets" <<'PY'
import sys, pefile
pe = pefile.PE(sys.argv[1])
for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
    if str(t.name) == "FILE":
        for n in t.directory.entries:
            e = n.directory.entries[0].data.struct
            print(str(n.name), pe.get_offset_from_rva(e.OffsetToData), e.Size)
PY
check "eight entries found" 8 "$(wc -l < "$d/offsets")"

# The sound program first: every entry written, Setup.exe started.
rm -rf "$work"
(cd "$d" && run "$d/good.exe")
check "sound program: exit code" 0 $?
for n in "${names[@]}"; do
  check "sound program: $n" same "$(cmp -s "$payload/$n" "$work/$n" && echo same || echo differs)"
done
wait_for_setup "$work"
check "sound program: the setup ran" 0 $?

runs=0
while read -r name offset size; do
  k=${name#TEST}
  for at in "$offset" $((offset + size / 2)) $((offset + size - 1)); do
    label="Test$k byte $((at - offset)) of $size"
    cp "$d/good.exe" "$d/flipped.exe"
    byte=$(od -An -tu1 -j "$at" -N1 "$d/flipped.exe" | tr -d ' ')
    printf "$(printf '\\%03o' $((byte ^ 0x5A)))" | dd of="$d/flipped.exe" bs=1 seek="$at" conv=notrunc status=none
    rm -rf "$work"
    run "$press_ok" 30 > "$d/box" &
    watcher=$!
    (cd "$d" && timeout 60 bash "$wine_run" "$prefix" "$d/flipped.exe")
    rc=$?
    wait "$watcher"
    box_found=$?
    tr -d '\r' < "$d/box" > "$d/box.txt"
    check "$label: exit code" 1 "$rc"
    check "$label: the box was there" 0 "$box_found"
    check "$label: reported as" yes "$(grep -Eq '^text: Exception EResNotFound in Modul flipped\.exe bei [0-9A-F]{8}\.$' "$d/box.txt" && echo yes || echo "no: $(cat "$d/box.txt")")"
    check "$label: names its entry" "Ressource Test$k wurde nicht gefunden." "$(grep -A1 '^text:' "$d/box.txt" | tail -n 1)"
    i=0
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
  done
done < "$d/offsets"
check "runs" 24 "$runs"

[ "$failures" -eq 0 ]
