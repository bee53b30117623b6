#!/usr/bin/env bash
# preinst on the real Windows stub: the program it makes, read by independent tools (pefile,
# objdump), the identity options, a deterministic output, and --replace. Usage:
#   preinst_pe_test.sh PREINST STUB_EXE PAYLOAD_DIR OBJDUMP PYTHON VERSIONED_STUB_EXE
# VERSIONED_STUB_EXE is the stub with a version resource from the resource compiler.
set -u
preinst=$1 stub=$2 payload=$3 objdump=$4 python=$5 versioned_stub=$6
here=$(dirname "${BASH_SOURCE[0]}")
. "$here/../support/check.sh"
. "$here/../support/payload_table.sh"
d=$(mktemp -d)
trap 'rm -rf "$d"' EXIT

"$preinst" make "$stub" "$d/Setup_Brimvale.exe" --from "$payload"
check "make" 0 $?
"$python" "$here/pe_made_check.py" "$stub" "$d/Setup_Brimvale.exe" "$payload" > "$d/check.txt"
check "pefile reads it as made" 0 $?
grep -v '^ok' "$d/check.txt"

headers=$("$objdump" -p "$d/Setup_Brimvale.exe")
check "objdump: PE32" yes "$(echo "$headers" | grep -q '^Magic.*010b.*(PE32)' && echo yes || echo no)"
rsrc=$(echo "$headers" | sed -n 's/^Entry 2 \([0-9a-f]*\) \([0-9a-f]*\) Resource Directory.*/\1/p')
last=$("$objdump" -h "$d/Setup_Brimvale.exe" | awk '$1 ~ /^[0-9]+$/ { name = $2; vma = $4 } END { print name, vma }')
check "objdump: the resource directory is the last section" ".rsrc $(printf '%08x' $((0x$rsrc + 0x400000)))" "$last"

"$preinst" make "$stub" "$d/again.exe" --from "$payload"
check "deterministic" same "$(cmp -s "$d/Setup_Brimvale.exe" "$d/again.exe" && echo same || echo differs)"
"$preinst" verify "$d/Setup_Brimvale.exe" > "$d/verify.txt"
check "verify" 0 $?
check "verify: no signature" "signature: none" "$(grep '^signature:' "$d/verify.txt")"
check "list: the form" "Windows program: FILE resources" "$("$preinst" list "$d/Setup_Brimvale.exe" | head -n 1)"

# Another read-me swapped into the finished program: the file made from the stub.
mkdir "$d/other"
cp "$payload"/* "$d/other/"
echo "Neue Fassung" >> "$d/other/${names[2]}"
"$preinst" make "$stub" "$d/other.exe" --from "$d/other"
"$preinst" make --replace "$d/Setup_Brimvale.exe" "$d/swapped.exe" --from "$d/other"
check "--replace gives the program made from the stub" same \
  "$(cmp -s "$d/other.exe" "$d/swapped.exe" && echo same || echo differs)"
"$preinst" make "$d/Setup_Brimvale.exe" "$d/refused.exe" --from "$d/other" 2> "$d/err"
check "a finished program without --replace" 1 $?
[ -e "$d/refused.exe" ]
check "nothing written" 1 $?

# An icon of two images (16 and 32 pixels) and the version's numbers and strings.
"$python" - "$d/test.ico" <<'ICO'
import struct, sys
images = []
for side in (16, 32):
    bmp = struct.pack("<IiiHHIIiiII", 40, side, 2 * side, 1, 32, 0, 0, 0, 0, 0, 0)
    bmp += bytes([0x20, 0x60, 0xC0, 0xFF]) * side * side + bytes(4 * side * side // 32)
    images.append((side, bmp))
out = struct.pack("<HHH", 0, 1, len(images))
offset = 6 + 16 * len(images)
for side, bmp in images:
    out += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(bmp), offset)
    offset += len(bmp)
out += b"".join(bmp for _, bmp in images)
open(sys.argv[1], "wb").write(out)
ICO
"$preinst" make --file-version 2.3.4.5 --product-version 2.3 \
  --version-string CompanyName=Brimvale-Test --version-string "LegalCopyright=(c) Test" \
  --icon "$d/test.ico" "$stub" "$d/versioned.exe" --from "$payload"
check "make with the identity options" 0 $?
"$python" "$here/pe_made_check.py" "$stub" "$d/Setup_Brimvale.exe" "$payload" "$d/versioned.exe" \
  "$d/test.ico" > "$d/check2.txt"
check "pefile reads the version and the icon" 0 $?
grep -v '^ok' "$d/check2.txt"

# Extracted again: the eight files as delivered, and nothing else.
"$preinst" extract "$d/Setup_Brimvale.exe" "$d/extracted"
check "extract" 0 $?
for n in "${names[@]}"; do
  check "extract: $n" same "$(cmp -s "$payload/$n" "$d/extracted/$n" && echo same || echo differs)"
done
check "extract: eight files" "${#names[@]}" "$(ls "$d/extracted" | wc -l)"
# Into a relative folder, made with its parents.
(cd "$d" && "$preinst" extract Setup_Brimvale.exe relative/sub)
check "extract into a relative folder" 0 $?
for n in "${names[@]}"; do
  check "relative extract: $n" same "$(cmp -s "$payload/$n" "$d/relative/sub/$n" && echo same || echo differs)"
done

# A stub with the resource compiler's version resource: kept byte for byte when nothing is asked
# (also when a string is set to the value it has), and only what is asked changes.
"$preinst" make "$versioned_stub" "$d/v-plain.exe" --from "$payload"
"$preinst" make --version-string CompanyName=Brimvale "$versioned_stub" "$d/v-same.exe" --from "$payload"
"$preinst" make --version-string CompanyName="Brimvale GmbH" --file-version 1.2.3.5 \
  "$versioned_stub" "$d/v-edited.exe" --from "$payload"
"$python" - "$versioned_stub" "$d/v-plain.exe" "$d/v-same.exe" "$d/v-edited.exe" > "$d/v.txt" <<'PY'
import sys, pefile
def version(path):
    pe = pefile.PE(path)
    for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if t.id == 16:
            lang = t.directory.entries[0].directory.entries[0]
            e = lang.data.struct
            return lang.id, pe.get_data(e.OffsetToData, e.Size), pe
def strings(pe):
    out = {}
    for info in pe.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            for table in info.StringTable:
                out.update({k.decode(): v.decode() for k, v in table.entries.items()})
    return out
stub_lang, stub_bytes, stub = version(sys.argv[1])
for name, path in (("plain", sys.argv[2]), ("same", sys.argv[3])):
    lang, data, _ = version(path)
    print(f"{name}: {'kept' if (lang, data) == (stub_lang, stub_bytes) else 'changed'}")
lang, data, pe = version(sys.argv[4])
before, after = strings(stub), strings(pe)
changed = sorted(k for k in set(before) | set(after) if before.get(k) != after.get(k))
print("edited: language", lang)
print("edited: changed", " ".join(changed))
print("edited: CompanyName", after.get("CompanyName"))
print("edited: LegalCopyright", after.get("LegalCopyright"))
fixed = pe.VS_FIXEDFILEINFO[0]
print("edited: file version %x.%x" % (fixed.FileVersionMS, fixed.FileVersionLS))
print("edited: product version %x.%x" % (fixed.ProductVersionMS, fixed.ProductVersionLS))
PY
check "windres version: kept when nothing is asked" "plain: kept" "$(grep '^plain:' "$d/v.txt")"
check "windres version: written back byte for byte" "same: kept" "$(grep '^same:' "$d/v.txt")"
check "windres version: language kept" "edited: language 1031" "$(grep 'language' "$d/v.txt")"
check "windres version: only the asked strings change" "edited: changed CompanyName FileVersion" "$(grep 'changed' "$d/v.txt")"
check "windres version: the new text" "edited: CompanyName Brimvale GmbH" "$(grep '^edited: CompanyName' "$d/v.txt")"
check "windres version: UTF-16 text kept" "edited: LegalCopyright © Brimvale" "$(grep 'LegalCopyright' "$d/v.txt")"
check "windres version: file version" "edited: file version 10002.30005" "$(grep 'file version' "$d/v.txt")"
check "windres version: product version kept" "edited: product version 10002.0" "$(grep 'product version' "$d/v.txt")"


# A payload too large for a 32-bit program to map is refused from the files' sizes, before a byte
# of them is read: a sparse file of 1.7 GB as one plain entry.
mkdir "$d/large"
cp "$payload"/* "$d/large/"
truncate -s 1700000000 "$d/large/${names[3]}"
"$preinst" make "$stub" "$d/large.exe" --from "$d/large" 2> "$d/err"
check "too large: refused" 1 $?
total=$(( $(stat -c %s "$d/large"/* | paste -sd+) ))
reason=": the payload of $total bytes would make the program larger than the 1536 MiB a 32-bit Windows program can map when it starts"
check "too large: the reason" yes "$(grep -qF -- "$reason" "$d/err" && echo yes || cat "$d/err")"
check "too large: nothing written" no "$([ -e "$d/large.exe" ] && echo yes || echo no)"

# Within the limit but larger than a 32-bit program finds free in one piece of its 2 GB (preinst
# maps what it made to read it back, and list and verify map the program): made, verified and
# listed all the same, by preinst.exe too (it is aware of large addresses).
truncate -s 700000000 "$d/large/${names[3]}"
"$preinst" make "$stub" "$d/large.exe" --from "$d/large" 2> "$d/err"
check "700 MB: make" 0 $?
[ -s "$d/err" ] && sed 's/^/    make: /' "$d/err"
"$preinst" verify "$d/large.exe" > "$d/verify.txt" 2>&1
check "700 MB: verify" 0 $?
check "700 MB: list shows the entry" "$(printf '%-6s %-13s %12s %s' "${resources[3]^^}" "${names[3]}" 700000000 ok)" \
  "$("$preinst" list "$d/large.exe" | sed -n 5p)"
rm -rf "$d/large" "$d/large.exe"

[ "$failures" -eq 0 ]
