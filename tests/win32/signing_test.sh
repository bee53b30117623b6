#!/usr/bin/env bash
# A tool-made pre-installer signed as a publisher signs it (a throwaway code-signing certificate,
# osslsigncode): the signature verifies, the signed program does its whole job under wine, a byte
# changed in a FILE resource afterwards fails verification, bytes appended after the signature
# or hidden inside the certificate table are reported by preinst verify, and a signed program is
# refused as make's stub. Usage:
#   signing_test.sh WINE_RUN PREFIX PREINST STUB_EXE PAYLOAD_DIR DEMO_SETUP_EXE PYTHON
set -u
wine_run=$1 prefix=$2 preinst=$3 stub=$4 payload=$5 demo_setup=$6 python=$7
. "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"
. "$(dirname "${BASH_SOURCE[0]}")/wine_helpers.sh"
for tool in openssl osslsigncode; do
  command -v "$tool" > /dev/null || { echo "SKIP: no $tool (Debian package $tool)"; exit 77; }
done
run() { bash "$wine_run" "$prefix" "$@"; }
. "$(dirname "${BASH_SOURCE[0]}")/../support/payload_table.sh"
d=$(mktemp -d)
trap 'rm -rf "$d"' EXIT

openssl req -x509 -newkey rsa:2048 -nodes -keyout "$d/key.pem" -out "$d/cert.pem" -days 2 \
  -subj "/CN=Brimvale Test Publisher" -addext "extendedKeyUsage=codeSigning" \
  -addext "keyUsage=digitalSignature" > /dev/null 2>&1
check "a throwaway certificate" 0 $?
"$preinst" make "$stub" "$d/Setup_Brimvale.exe" --from "$payload"
check "make" 0 $?
osslsigncode sign -certs "$d/cert.pem" -key "$d/key.pem" -n "Brimvale Setup" -h sha256 \
  -in "$d/Setup_Brimvale.exe" -out "$d/signed.exe" > "$d/sign.txt" 2>&1
check "sign" 0 $?
osslsigncode verify -in "$d/signed.exe" -CAfile "$d/cert.pem" > "$d/verify.txt" 2>&1
check "osslsigncode verify" 0 $?
check "signature ok" "Signature verification: ok" "$(grep -m1 '^Signature verification' "$d/verify.txt")"
"$preinst" verify "$d/signed.exe" > "$d/pv.txt"
check "preinst verify of the signed program" 0 $?
check "preinst sees the signature" yes "$(grep -q '^signature: present, ' "$d/pv.txt" && echo yes || echo no)"

# The signed program's whole job.
work=$(wine_work_folder "$wine_run" "$prefix") || exit 1
rm -rf "$work"
(cd "$d" && run "$d/signed.exe")
check "signed program: exit code" 0 $?
for n in "${names[@]}"; do
  check "signed program: $n" same "$(cmp -s "$payload/$n" "$work/$n" && echo same || echo differs)"
done
check "signed program: Setup.exe is the demo setup" same "$(cmp -s "$demo_setup" "$work/Setup.exe" && echo same || echo differs)"
wait_for_setup "$work"
check "signed program: the setup ran" 0 $?

# One byte inside the third entry (the read-me) changed after signing.
third=${resources[2]^^}  # as preinst stores it
at=$("$python" - "$d/signed.exe" "$third" <<'PY'
import sys, pefile
pe = pefile.PE(sys.argv[1])
for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
    if str(t.name) == "FILE":
        for n in t.directory.entries:
            if str(n.name) == sys.argv[2]:
                e = n.directory.entries[0].data.struct
                print(pe.get_offset_from_rva(e.OffsetToData) + e.Size // 2)
PY
)
cp "$d/signed.exe" "$d/changed.exe"
byte=$(od -An -tu1 -j "$at" -N1 "$d/changed.exe" | tr -d ' ')
printf "$(printf '\\%03o' $((byte ^ 1)))" | dd of="$d/changed.exe" bs=1 seek="$at" conv=notrunc status=none
osslsigncode verify -in "$d/changed.exe" -CAfile "$d/cert.pem" > "$d/verify2.txt" 2>&1
check "a changed resource byte fails osslsigncode verify" 1 $?
check "the digest differs" yes "$(grep -q 'MISMATCH' "$d/verify2.txt" && echo yes || echo no)"
"$preinst" verify "$d/changed.exe" > "$d/pv2.txt"
check "and preinst verify" 1 $?
check "preinst names the entry" yes "$(grep -qx "problem: entry $third (${names[2]}) fails its checksum" "$d/pv2.txt" && echo yes || echo "no: $(cat "$d/pv2.txt")")"

# Bytes appended after the signature, which it does not cover.
cp "$d/signed.exe" "$d/appended.exe"
printf 'appended after signing' >> "$d/appended.exe"
"$preinst" verify "$d/appended.exe" > "$d/pv3.txt"
check "appended bytes: preinst verify" 1 $?
check "appended bytes: reported" yes "$(grep -q '^problem: 22 bytes follow the signature, which does not cover them$' "$d/pv3.txt" && echo yes || echo "no: $(cat "$d/pv3.txt")")"

# 32 bytes hidden inside the certificate table (its entry's dwLength and the directory's size
# grown over them, the PE checksum made right): the signature still covers the same digest, and
# preinst verify names the slack.
"$python" - "$d/signed.exe" "$d/slack.exe" <<'PY'
import struct, sys, pefile
data = bytearray(open(sys.argv[1], "rb").read())
pe = pefile.PE(data=bytes(data))
security = pe.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]]
at, size = security.VirtualAddress, security.Size
assert at + size == len(data), "the certificate table is the end of the file"
length = struct.unpack_from("<I", data, at)[0]
struct.pack_into("<I", data, at, length + 32)
data += b"A" * 32
pe = pefile.PE(data=bytes(data))
security = pe.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]]
security.Size = size + 32
pe.OPTIONAL_HEADER.CheckSum = 0
data = bytearray(pe.write())
pe = pefile.PE(data=bytes(data))
pe.OPTIONAL_HEADER.CheckSum = pe.generate_checksum()
open(sys.argv[2], "wb").write(pe.write())
PY
check "a certificate table with slack" 0 $?
"$preinst" verify "$d/slack.exe" > "$d/pv4.txt"
check "slack in the certificate table: preinst verify" 1 $?
check "slack in the certificate table: reported" yes "$(grep -q '^problem: [0-9]* bytes follow the signature inside the certificate table, which the signature does not cover$' "$d/pv4.txt" && echo yes || echo "no: $(cat "$d/pv4.txt")")"
check "slack in the certificate table: nothing else" 1 "$(grep -c '^problem: ' "$d/pv4.txt")"

# Signing comes after make: a signed program is no stub.
"$preinst" make --replace "$d/signed.exe" "$d/resigned.exe" --from "$payload" 2> "$d/err"
check "a signed stub: refused" 1 $?
check "a signed stub: why" yes "$(grep -q 'is signed: make the pre-installer from the unsigned stub, then sign it' "$d/err" && echo yes || echo "no: $(cat "$d/err")")"

[ "$failures" -eq 0 ]
