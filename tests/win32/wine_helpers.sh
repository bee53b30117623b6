# Sourced by the tests that run a pre-installer under wine (cmake/wine-run.sh) and look at what
# it left in the prefix, after tests/support/check.sh (its await).

# WINE_RUN PREFIX: prints the work folder that a pre-installer run in PREFIX uses, the one in its
# user's Temp folder (made with the prefix, which this makes first if it is missing).
wine_work_folder() {
  bash "$1" "$2" cmd /c exit 0 >/dev/null
  local dir temp=
  for dir in "$2"/drive_c/users/*/Temp; do
    case "$dir" in */Public/*) ;; *) temp=$dir ;; esac
  done
  [ -n "$temp" ] || { echo "FAIL no Temp folder in $2" >&2; return 1; }
  echo "$temp/Inst-Setup_Brimvale"
}

# FOLDER: waits until the demo setup started there has logged its last line ("Fertig: ...") in
# FOLDER/Setup.log, at most 20 s; fails when it has not. The setup runs on after the
# pre-installer has ended.
wait_for_setup() {
  await -s 20 grep -qs '^Fertig' "$1/Setup.log"
}

# PROGRAM TEMP_WIN: runs PROGRAM under wine with TEMP and TMP at TEMP_WIN (a Windows path) and $cwd
# as its working folder, bounded, with a watcher ($press_ok) that reads and answers its box. Sets
# rc and box_found; the box's lines are left in $box ($root/box.txt), the program's output in
# $root/out.txt. A program that ended without a box leaves the watcher waiting: it is stopped
# then. Needs wine_run, prefix, press_ok, root and cwd.
run_with_box_in() {
  box=$root/box.txt
  bash "$wine_run" "$prefix" "$press_ok" 30 >"$box.raw" &
  local watcher=$!
  (cd "$cwd" && timeout -k 5 60 bash "$wine_run" "$prefix" cmd /c \
    "set TMP=$2&& set TEMP=$2&& Z:$(echo "$1" | tr / '\\')" >"$root/out.txt" 2>&1 </dev/null)
  rc=$?
  kill -0 "$watcher" 2>/dev/null && kill "$watcher"
  wait "$watcher"
  tr -d '\r' <"$box.raw" >"$box"
  box_found=$(grep -q '^title: Anwendungsfehler$' "$box" && echo yes || echo no)
}
# The class and the message of the box that run_with_box_in left in $box.
box_class() { sed -n 's/^text: Exception \([A-Za-z]*\) in Modul Setup_Brimvale\.exe bei [0-9A-F]\{8\}\.$/\1/p' "$box"; }
box_line() { grep -A1 '^text:' "$box" | tail -n 1; }
