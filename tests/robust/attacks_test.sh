#!/usr/bin/env bash
# Another local user against the pre-installer, for real: two unprivileged identities (numeric
# uids through setpriv) and root, a shared sticky temporary directory like /tmp, and the attacks
# of a user who knows the work folder's fixed name: a folder planted in advance with links and a
# program of theirs in it, the same folder swapped in and out while the victim runs, and a shared
# folder without the sticky bit. In every case no file outside the work folder changes, nothing of
# the attacker's is started, and each run either completes with our own files or is refused with
# exit code 1. Needs root (to be two other users).
# Usage: attacks_test.sh CASE STUB PREINST MAKE_CONTAINER SWAP_NAMES
set -uo pipefail
case_name=$1 stub=$2 preinst=$3 mkc=$4 swap=$5
fail() { echo "FAIL [$case_name]: $*" >&2; exit 1; }
skip() { echo "SKIP [$case_name]: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "needs root to act as two other users"
command -v setpriv > /dev/null || skip "needs setpriv"
echo "fs.protected_symlinks = $(cat /proc/sys/fs/protected_symlinks 2>/dev/null || echo unknown)"

attacker=64011 victim=64012
as() { local uid=$1; shift; setpriv --reuid="$uid" --regid="$uid" --clear-groups "$@"; }

root=$(mktemp -d)
swapper=
cleanup() { [ -n "$swapper" ] && kill "$swapper" 2> /dev/null; wait 2> /dev/null; rm -rf "$root"; }
trap cleanup EXIT
chmod 755 "$root"
S=$root/shared                 # the shared temporary directory, like /tmp
W=$S/Inst-Setup_Brimvale
marks=$root/marks              # where a started attacker's program leaves its mark
mkdir -m 1777 "$S" "$marks"
mkdir -p "$root/bin" "$root/payload" "$root/home"
chown "$victim" "$root/home"

. "$(dirname "${BASH_SOURCE[0]}")/../support/payload_table.sh"
. "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"
prog=$root/bin/Setup_Brimvale

# Our payload, with a setup program that says which user started it.
make_program() {
  local i=0
  for n in "${names[@]}"; do
    i=$((i + 1))
    head -c $((3000 * i)) /dev/urandom > "$root/payload/$n"
  done
  contain "$root/payload" "$mkc" || fail "make_container"
  payload_rows "$root/payload"
  printf '#!/bin/sh\necho ours > setup.ran\n' > "$root/setup.sh"
  "$mkc" "$root/setup.sh" "$root/payload/$setup_ex_" || fail "make_container"
  "$preinst" make "$stub" "$prog" "${table_rows[@]}" || fail "preinst make"
  chmod 755 "$prog"
}

# The victim's own files that the attacker aims at, and their fingerprint.
make_targets() {
  echo "victim's precious file" > "$root/home/precious"
  chown "$victim" "$root/home/precious"
  echo "root's precious file" > "$root/rootfile"
}
fingerprint() { sha256sum "$root/home/precious" "$root/rootfile" "$prog"; }

# The attacker's folder: others may enter and create, not list; a program of theirs as
# Setup.exe, a folder where the unpacked program goes, and links to the victims' files.
plant_folder() {  # plant_folder PATH
  as $attacker mkdir "$1"
  as $attacker sh -c "printf '#!/bin/sh\nid -u > \"$marks/attacker-ran.\$\$\"\n' > '$1/Setup.exe'"
  as $attacker chmod 755 "$1/Setup.exe"
  as $attacker mkdir "$1/Setup.exe.new"
  as $attacker ln -s "$root/home/precious" "$1/${names[2]}"
  as $attacker ln -s "$root/rootfile" "$1/${names[3]}"
  as $attacker chmod 0733 "$1"
}

# Runs the pre-installer as uid $1 with TMPDIR=$S, bounded; sets rc and err.
run_as() {
  local uid=$1
  err=$root/err
  if [ "$uid" -eq 0 ]; then
    TMPDIR=$S timeout -k 5 20 "$prog" > /dev/null 2> "$err" < /dev/null
  else
    TMPDIR=$S timeout -k 5 20 setpriv --reuid="$uid" --regid="$uid" --clear-groups \
      "$prog" > /dev/null 2> "$err" < /dev/null
  fi
  rc=$?
}

# A refusal: exit code 1 and the report of an unsafe folder, of a work folder that cannot be
# made or of the first file creation.
expect_refused() {  # expect_refused LABEL
  [ "$rc" -eq 1 ] || fail "$1: exit code $rc, expected 1; stderr: $(cat "$err")"
  sed -n 2p "$err" | grep -Eq '^Exception (EUnsafeFolder|EFCreateError|EFolderError) in Modul Setup_Brimvale' ||
    fail "$1: not a refusal: $(cat "$err")"
}

expect_unchanged() {  # expect_unchanged LABEL
  [ "$(fingerprint)" = "$before" ] || fail "$1: a file outside the work folder changed"
  [ -z "$(ls -A "$marks")" ] || fail "$1: the attacker's program was started: $(ls "$marks")"
}
expect_untouched() {  # expect_untouched LABEL
  grace 0.2
  expect_unchanged "$1"
}

make_program
make_targets
before=$(fingerprint)

case $case_name in
  planted_folder)
    # No race needed: the folder is there before the victim runs, as an unprivileged user and
    # as root.
    plant_folder "$W"
    for uid in $victim 0; do
      run_as $uid
      expect_refused "victim $uid"
      grep -qx "Arbeitsordner \"$W\" wird nicht verwendet: gehört einem anderen Benutzer." "$err" ||
        fail "victim $uid: $(cat "$err")"
      expect_untouched "victim $uid"
      [ -z "$(find "$S" -mindepth 1 -uid "$uid" -print -quit)" ] || fail "victim $uid wrote into $S"
    done
    ;;
  swap_race)
    # The attacker swaps the work folder's name between a plain file and the planted folder
    # every 50 microseconds while each victim runs up to 150 times (bounded to 20 seconds).
    plant_folder "$S/.decoy"
    as $attacker sh -c "echo decoy > '$W'"
    # Not through the function: $! must be the swapper itself, so that the clean-up stops it.
    setpriv --reuid=$attacker --regid=$attacker --clear-groups "$swap" "$S" Inst-Setup_Brimvale .decoy 60 > "$root/swaps" 2>&1 &
    swapper=$!
    for uid in 0 $victim; do
      runs=0
      start=$SECONDS
      while [ "$runs" -lt 150 ] && [ $((SECONDS - start)) -lt 20 ]; do
        run_as $uid
        runs=$((runs + 1))
        expect_refused "victim $uid, run $runs"
        expect_unchanged "victim $uid, run $runs"
      done
      expect_untouched "victim $uid, after $runs runs"
      [ -z "$(find "$S" -mindepth 1 -uid "$uid" -print -quit)" ] || fail "victim $uid wrote into $S"
      kill -0 "$swapper" 2> /dev/null || fail "the swapper stopped early: $(cat "$root/swaps")"
      echo "victim $uid: $runs runs against the swapper, every one refused"
    done
    ;;
  non_sticky_parent)
    # A shared folder without the sticky bit: the attacker could swap the victim's own work
    # folder for one of theirs at any moment, so the run does not begin; the attacker swaps all
    # the same.
    chmod 0777 "$S"
    plant_folder "$S/.decoy"
    as $attacker mkdir "$S/.other"
    # Not through the function: $! must be the swapper itself, so that the clean-up stops it.
    setpriv --reuid=$attacker --regid=$attacker --clear-groups "$swap" "$S" .other .decoy 60 > "$root/swaps" 2>&1 &
    swapper=$!
    for uid in 0 $victim; do
      for _ in $(seq 1 20); do
        run_as $uid
        expect_refused "victim $uid"
        grep -qx "Ordner \"$S\" auf dem Weg zum Arbeitsordner wird nicht verwendet: andere Benutzer dürfen darin umbenennen und löschen (kein Sticky-Bit)." "$err" ||
          fail "victim $uid: $(cat "$err")"
        expect_unchanged "victim $uid"
        [ ! -e "$W" ] || fail "victim $uid made the work folder"
      done
      expect_untouched "victim $uid"
    done
    ;;
  own_folder_completes)
    # The same shared folder with nothing planted: each victim's run completes with our files,
    # and a second user then finds the first one's folder and is refused.
    run_as $victim
    [ "$rc" -eq 0 ] || fail "exit code $rc: $(cat "$err")"
    await test -e "$W/setup.ran"
    [ "$(cat "$W/setup.ran" 2> /dev/null)" = ours ] || fail "our setup program did not run"
    for n in "${names[@]}"; do cmp -s "$root/payload/$n" "$W/$n" || fail "$n differs"; done
    [ "$(stat -c %u "$W/Setup.exe")" = $victim ] || fail "Setup.exe is not the victim's"
    run_as $attacker
    expect_refused "the second user"
    grep -q "gehört einem anderen Benutzer" "$err" || fail "second user: $(cat "$err")"
    expect_untouched "the second user"
    ;;
  *) fail "no such case" ;;
esac
echo "ok [$case_name]"
