#!/usr/bin/env bash
# Setup_Brimvale.exe under wine, as a user starts it: the work folder in the prefix's Temp, the
# eight files, the launched setup, a second run, and a build without Test5 that reports the
# missing entry, one whose Setup.ex_ is damaged and one whose Setup.exe cannot be started, each
# reported in the box. Usage: setup_e2e_test.sh WINE_RUN PREFIX SETUP_EXE PAYLOAD_DIR
#   DEMO_SETUP_EXE NO_TEST5_EXE PRESS_OK_EXE DAMAGED_EXE DAMAGED_PAYLOAD_DIR UNSTARTABLE_EXE
set -u
wine_run=$1 prefix=$2 setup=$3 payload=$4 demo_setup=$5 no_test5=$6 press_ok=$7
damaged=$8 damaged_payload=$9 unstartable=${10}
. "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"
. "$(dirname "${BASH_SOURCE[0]}")/wine_helpers.sh"
run() { bash "$wine_run" "$prefix" "$@"; }
same() { cmp -s "$1" "$2" && echo same || echo differs; }

. "$(dirname "${BASH_SOURCE[0]}")/../support/payload_table.sh"
t5=${resources[4]}                # the row the build without Test5 leaves out
setup_ex_re=${setup_ex_//./\\.}  # the setup container's name in a regular expression
elsewhere=$(mktemp -d)  # started from a folder of its own: the work folder must not depend on it
trap 'rm -rf "$elsewhere"' EXIT

work=$(wine_work_folder "$wine_run" "$prefix") || exit 1
rm -rf "$work"

# --- A first run: eight files, Setup.exe expanded and started in the work folder -------------
(cd "$elsewhere" && run "$setup")
check "exit code" 0 $?
for name in "${names[@]}"; do
  check "$name written as delivered" same "$(same "$payload/$name" "$work/$name")"
done
check "Setup.exe is the demo setup" same "$(same "$demo_setup" "$work/Setup.exe")"
# The setup runs on after the pre-installer has ended; it logs into its working directory.
wait_for_setup "$work"
check "setup ran in the work folder" "Brimvale Demo-Setup" "$(head -n 1 "$work/Setup.log" 2>/dev/null | tr -d '\r')"
fertig=$(grep '^Fertig' "$work/Setup.log" 2>/dev/null | tr -d '\r')
check "setup installed everything" yes "$(echo "$fertig" | grep -Eq '^Fertig: ([0-9]+) von \1 ' && echo yes || echo "no: $fertig")"
[ -e "$elsewhere/Setup.log" ]
check "nothing lands where it was started" 1 $?

# --- A second run reuses the folder and replaces the eight files ----------------------------
printf 'a much longer old read-me that must leave no tail behind ...................' >"$work/${names[2]}"
echo keep >"$work/other.txt"
rm -f "$work/Setup.log"
(cd "$elsewhere" && run "$setup")
check "second run exit code" 0 $?
check "${names[2]} replaced without a tail" same "$(same "$payload/${names[2]}" "$work/${names[2]}")"
check "other files stay" keep "$(cat "$work/other.txt")"
# Its setup is done once it has logged the end; only then may the folder go.
wait_for_setup "$work"
check "second run started the setup again" yes "$(grep -q '^Fertig' "$work/Setup.log" 2>/dev/null && echo yes || echo no)"

# --- Without Test5: rows 1 to 4, then the report, exit code 1, nothing started --------------
rm -rf "$work"
box=$elsewhere/box.txt
run "$press_ok" 30 >"$box" &
watcher=$!
(cd "$elsewhere" && run "$no_test5")
check "without $t5: exit code" 1 $?
wait "$watcher"
check "without $t5: the box was there" 0 $?
for name in "${names[@]:0:4}"; do
  check "without $t5: $name written" same "$(same "$payload/$name" "$work/$name")"
done
for name in "${names[@]:4}" Setup.exe Setup.log; do
  [ -e "$work/$name" ]
  check "without $t5: no $name" 1 $?
done
tr -d '\r' <"$box" >"$box.txt"
check "box title" "title: Anwendungsfehler" "$(grep '^title:' "$box.txt")"
check "box has no owner" "owner: none" "$(grep '^owner:' "$box.txt")"
check "box shows the error icon" "icon: yes" "$(grep '^icon:' "$box.txt")"
check "box button" "button: OK" "$(grep '^button:' "$box.txt")"
check "box first line" yes "$(grep -Eq '^text: Exception EResNotFound in Modul Setup_Brimvale\.exe bei [0-9A-F]{8}\.$' "$box.txt" && echo yes || echo "no: $(cat "$box.txt")")"
check "box second line" "Ressource $t5 wurde nicht gefunden." "$(grep -A1 '^text:' "$box.txt" | tail -n 1)"
check "application window hidden" "application window: hidden" "$(grep '^application window:' "$box.txt")"
check "task-modal: application window disabled" "application window enabled: no" \
  "$(grep '^application window enabled:' "$box.txt")"

# Runs a program whose run ends in the report, with a watcher that reads and answers the box;
# sets rc and leaves the box's lines in $box.txt.
run_reported() {
  run "$press_ok" 30 >"$box" &
  local watcher=$!
  (cd "$elsewhere" && timeout 60 bash "$wine_run" "$prefix" "$1")
  rc=$?
  wait "$watcher"
  box_found=$?
  tr -d '\r' <"$box" >"$box.txt"
  echo "     box: $(box_line)"
}
box_line() { grep -A1 '^text:' "$box.txt" | tail -n 1; }
box_class() { sed -n 's/^text: Exception \([A-Za-z]*\) in Modul Setup_Brimvale\.exe bei [0-9A-F]\{8\}\.$/\1/p' "$box.txt"; }

# --- A damaged Setup.ex_: reported, nothing started, not even an earlier run's Setup.exe -------
rm -rf "$work"
mkdir -p "$work"
cp "$demo_setup" "$work/Setup.exe"  # as an earlier run left it
run_reported "$damaged"
check "damaged $setup_ex_: exit code" 1 "$rc"
check "damaged $setup_ex_: the box was there" 0 "$box_found"
check "damaged $setup_ex_: reported as" EUnpackError "$(box_class)"
check "damaged $setup_ex_: the reason" yes "$(box_line | grep -Eq '^Datei ".*\\Inst-Setup_Brimvale\\'"$setup_ex_re"'" kann nicht entpackt werden \(Lzrw1 : .*'"$setup_ex_re"' : NOT A COMPRESSED FILE !\)\.$' && echo yes || echo "no: $(box_line)")"
check "damaged $setup_ex_: written as delivered" same "$(same "$damaged_payload/$setup_ex_" "$work/$setup_ex_")"
check "damaged $setup_ex_: ${names[7]} written after it" same "$(same "$damaged_payload/${names[7]}" "$work/${names[7]}")"
check "damaged $setup_ex_: the earlier Setup.exe kept" same "$(same "$demo_setup" "$work/Setup.exe")"
grace 2
for name in Setup.exe.new Setup.log; do
  [ -e "$work/$name" ]
  check "damaged $setup_ex_: no $name (nothing started)" 1 $?
done

# --- A Setup.exe the shell cannot start: reported with the system's reason -------------------
rm -rf "$work"
run_reported "$unstartable"
check "unstartable Setup.exe: exit code" 1 "$rc"
check "unstartable Setup.exe: the box was there" 0 "$box_found"
check "unstartable Setup.exe: reported as" ELaunchError "$(box_class)"
check "unstartable Setup.exe: the reason" yes "$(box_line | grep -Eq '^Datei ".*\\Inst-Setup_Brimvale\\Setup\.exe" kann nicht gestartet werden\. .+\.$' && echo yes || echo "no: $(box_line)")"

# --- A link planted as the work folder (a reparse point to Windows): refused, nothing written --
rm -rf "$work"
planted=$(mktemp -d)
ln -s "$planted" "$work"
run_reported "$setup"
check "planted link: exit code" 1 "$rc"
check "planted link: reported as" EUnsafeFolder "$(box_class)"
check "planted link: the reason" yes "$(box_line | grep -Eq '^Arbeitsordner ".*\\Inst-Setup_Brimvale" wird nicht verwendet: ist ein symbolischer Link oder eine Verzeichnisverbindung\.$' && echo yes || echo "no: $(box_line)")"
check "planted link: nothing written through it" "" "$(ls -A "$planted")"
rm -f "$work"; rm -rf "$planted"

# --- Paths at MAX_PATH: the longest TEMP that works (226 characters: Setup.exe.new's path is
# then 259), and one more, refused before anything is written ----------------------------------
long_temp() {  # a Windows path of $1 characters, ending in a backslash, below C:\
  local path='C:\' part
  while [ $(( $1 - ${#path} )) -gt 101 ]; do
    part=$(printf 'p%.0s' $(seq 1 99)); path="$path$part\\"
  done
  part=$(printf 'q%.0s' $(seq 1 $(( $1 - ${#path} - 1 )))); echo "$path$part\\"
}
unix_path() { echo "$prefix/drive_c/$(echo "${1#C:\\}" | tr '\\' /)"; }
setup_win=Z:$(echo "$setup" | tr / '\\')
for length in 226 227; do
  temp_win=$(long_temp $length)
  temp_unix=$(unix_path "$temp_win")
  check "TEMP of $length characters" "$length" "${#temp_win}"
  rm -rf "$prefix"/drive_c/ppp*
  if [ "$length" -eq 226 ]; then
    (cd "$elsewhere" && run cmd /c "set TMP=$temp_win&& set TEMP=$temp_win&& $setup_win")
    check "TEMP of 226: exit code" 0 $?
    for name in "${names[@]}"; do
      check "TEMP of 226: $name written" same "$(same "$payload/$name" "$temp_unix/Inst-Setup_Brimvale/$name")"
    done
    wait_for_setup "$temp_unix/Inst-Setup_Brimvale"
    check "TEMP of 226: the setup ran" yes "$(grep -q '^Fertig' "$temp_unix/Inst-Setup_Brimvale/Setup.log" 2>/dev/null && echo yes || echo no)"
  else
    run "$press_ok" 30 >"$box" &
    watcher=$!
    (cd "$elsewhere" && timeout 60 bash "$wine_run" "$prefix" cmd /c "set TMP=$temp_win&& set TEMP=$temp_win&& $setup_win")
    rc=$?
    wait "$watcher"; box_found=$?
    tr -d '\r' <"$box" >"$box.txt"
    check "TEMP of 227: exit code" 1 "$rc"
    check "TEMP of 227: the box was there" 0 "$box_found"
    check "TEMP of 227: reported as" ETempPathError "$(box_class)"
    check "TEMP of 227: names the longest path" "Pfad \"${temp_win}Inst-Setup_Brimvale\\Setup.exe.new\" ist länger als 259 Zeichen." "$(box_line)"
    [ -e "$temp_unix" ]
    check "TEMP of 227: nothing made" 1 $?
  fi
done

[ "$failures" -eq 0 ]
