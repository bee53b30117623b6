#!/usr/bin/env bash
# What is shipped for Windows: 32-bit PE files, the pre-installer a GUI program that carries the
# payload table's entries (kind FILE, upper-case names, German), the tools console programs, each
# with its manifest as the system's resource functions find it, nothing linked that would have to
# be shipped beside them. Usage:
#   pe_check_test.sh OBJDUMP WINE_RUN PREFIX LIST_RESOURCES PAYLOAD_DIR ROWS SETUP_EXE OTHER_EXE...
# ROWS is the payload table as NAME=file;NAME=file;...
set -u
objdump=$1 wine_run=$2 prefix=$3 list_resources=$4 payload=$5 rows=$6 setup=$7
shift 7
. "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"

# The kind and the machine ("(stripped to external PDB)" after it only says the file is stripped).
kind() { file -b "$1" | grep -Eo '^PE32\+? executable \((GUI|console)\) [^,(]*' | sed 's/ *$//'; }
check "Setup_Brimvale.exe: file type" "PE32 executable (GUI) Intel 80386" "$(kind "$setup")"
for exe in "$@"; do
  check "$(basename "$exe"): file type" "PE32 executable (console) Intel 80386" "$(kind "$exe")"
done

# Only the system's own DLLs: the C++ run time, libgcc and the thread library are linked in.
system_dlls='^(KERNEL32|USER32|SHELL32|ADVAPI32|msvcrt)\.dll$'
for exe in "$setup" "$@"; do
  foreign=$("$objdump" -p "$exe" | sed -n 's/^\tDLL Name: //p' | grep -Eiv "$system_dlls" | tr '\n' ' ')
  check "$(basename "$exe"): system DLLs only" "" "$foreign"
done

# The resources as the system sees them.
listing=$(bash "$wine_run" "$prefix" "$list_resources" "$setup" | tr -d '\r')
expected=
IFS=';' read -ra table <<<"$rows"
for row in "${table[@]}"; do
  name=${row%%=*} file=${row#*=}
  expected+="FILE ${name^^} 1031 $(stat -c %s "$payload/$file")"$'\n'
done
check "payload entries" "$expected" "$(echo "$listing" | grep '^FILE ')"$'\n'
for exe in "$setup" "$@"; do
  [ "$exe" = "$setup" ] || listing=$(bash "$wine_run" "$prefix" "$list_resources" "$exe" | tr -d '\r')
  check "$(basename "$exe"): one manifest" "1" "$(echo "$listing" | grep -c '^#24 #1 ')"
  check "$(basename "$exe"): manifest: asInvoker" 'level="asInvoker"' \
    "$(echo "$listing" | sed -n '/^manifest:/,$p' | grep -o 'level="[a-zA-Z]*"')"
done

[ "$failures" -eq 0 ]
