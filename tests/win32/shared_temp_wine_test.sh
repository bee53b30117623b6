#!/usr/bin/env bash
# Setup_Brimvale.exe under wine with the temporary directory that SYSTEM and many deployment tools
# get, C:\windows\temp, which all users share: a work folder that another user left there with
# rights for everyone is refused before anything is written into it; without one, the run makes
# its own, the user's alone, and completes; and a second run takes that one again.
# Usage: shared_temp_wine_test.sh WINE_RUN PREFIX SETUP_EXE PAYLOAD_DIR DEMO_SETUP_EXE
#   PRESS_OK_EXE FOLDER_RIGHTS_EXE
set -u
wine_run=$1 prefix=$2 setup=$3 payload=$4 demo_setup=$5 press_ok=$6 folder_rights=$7
wine_run=$(realpath "$wine_run")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/../support/check.sh"
. "$here/../support/payload_table.sh"
. "$here/wine_helpers.sh"
run() { bash "$wine_run" "$prefix" "$@"; }
same() { cmp -s "$1" "$2" && echo same || echo differs; }

root=$(mktemp -d)
cwd=$root/cwd  # the runs' working directory: nothing may land there
mkdir -p "$cwd"
run cmd /c exit 0 >/dev/null  # the prefix, made once
temp_win='C:\windows\temp'
work=$prefix/drive_c/windows/temp/Inst-Setup_Brimvale
work_win="$temp_win\\Inst-Setup_Brimvale"
[ -d "$prefix/drive_c/windows/temp" ] || { echo "FAIL no $prefix/drive_c/windows/temp"; exit 1; }
trap 'rm -rf "$root" "$work"' EXIT

# Runs the pre-installer with TEMP and TMP at C:\windows\temp (see run_with_box_in).
run_shared() { run_with_box_in "$setup" "$temp_win"; }

# FOLDER: the rights that an Everyone entry (S-1-1-0) allows, as one hex number, 0 for none.
everyone_rights() {
  local mask=0 kind sid rights flags
  while read -r kind sid rights flags; do
    [ "$kind" = allow ] && [ "$sid" = S-1-1-0 ] && mask=$((mask | 0x$rights))
  done < <(run "$folder_rights" "$1" | tr -d '\r')
  printf '%x\n' "$mask"
}
# Adding files (0x2) and deleting (DELETE 0x10000, FILE_DELETE_CHILD 0x40).
write_and_delete=$((0x2 | 0x40 | 0x10000))

# --- Planted by another user, with rights for everyone ---------------------------------------
rm -rf "$work"
mkdir "$work"
chmod 0777 "$work"
rights=$(everyone_rights "$work_win")
check "planted: wine shows everyone's right to write and delete" yes \
  "$( (((0x$rights & write_and_delete) == write_and_delete)) && echo yes || echo "no: $rights")"
run_shared
check "planted: exit code" 1 "$rc"
check "planted: box" yes "$box_found"
check "planted: reported as" EUnsafeFolder "$(box_class)"
check "planted: message" \
  "Arbeitsordner \"$work_win\" wird nicht verwendet: andere Benutzer dürfen hineinschreiben." \
  "$(box_line)"
check "planted: nothing written into it" "" "$(ls -A "$work")"
check "planted: nothing where it was started" "" "$(ls -A "$cwd")"

# --- No folder yet: the run makes its own and completes --------------------------------------
rm -rf "$work"
run_shared
check "fresh: exit code" 0 "$rc"
check "fresh: no box" no "$box_found"
for name in "${names[@]}"; do
  check "fresh: $name written as delivered" same "$(same "$payload/$name" "$work/$name")"
done
check "fresh: Setup.exe is the demo setup" same "$(same "$demo_setup" "$work/Setup.exe")"
wait_for_setup "$work"
check "fresh: the setup ran" yes "$(grep -q '^Fertig' "$work/Setup.log" 2>/dev/null && echo yes || echo no)"
check "fresh: nothing for everyone on the folder made" 0 "$(everyone_rights "$work_win")"
check "fresh: nothing where it was started" "" "$(ls -A "$cwd")"

# --- Its own folder again: taken ---------------------------------------------------------------
rm -f "$work/Setup.log"
run_shared
check "again: exit code" 0 "$rc"
check "again: no box" no "$box_found"
wait_for_setup "$work"
check "again: the setup ran" yes "$(grep -q '^Fertig' "$work/Setup.log" 2>/dev/null && echo yes || echo no)"

[ "$failures" -eq 0 ]
