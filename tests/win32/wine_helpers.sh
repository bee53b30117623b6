# Sourced by the tests that run a pre-installer under wine (cmake/wine-run.sh) and look at what
# it left in the prefix.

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
  local _
  for _ in $(seq 100); do
    grep -q '^Fertig' "$1/Setup.log" 2>/dev/null && return 0
    sleep 0.2
  done
  return 1
}
