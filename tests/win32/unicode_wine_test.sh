#!/usr/bin/env bash
# Names outside the ANSI code page under wine, whose processes take their ANSI code page from the
# Unix locale: a TEMP with a Cyrillic and a CJK name on a 1252 system, and C:\t\Jürgen on a 1251
# and a 932 system (where a best-fit mapping of the narrow calls reads it as C:\t\Jurgen, which
# exists beforehand and must stay untouched). In each: the pre-installer's whole run into exactly
# the named folder, with its setup started; hzl.exe compressing, expanding and testing a file of
# such a name there, its report going to a pipe as UTF-8 and to a console as the characters
# themselves; preinst.exe making, listing, verifying and extracting a pre-installer with --from
# such a folder. Usage:
#   unicode_wine_test.sh WINE_RUN PREFIX LAUNCH_EXE SETUP_EXE PAYLOAD_DIR DEMO_SETUP_EXE HZL_EXE
#                        PREINST_EXE STUB_EXE
set -u
wine_run=$1 prefix=$2 launch=$3 setup=$4 payload=$5 demo_setup=$6 hzl=$7 preinst=$8 stub=$9
. "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"
. "$(dirname "${BASH_SOURCE[0]}")/wine_helpers.sh"
. "$(dirname "${BASH_SOURCE[0]}")/../support/payload_table.sh"

# The locales that give wine the code pages; made where missing (as root, package locales).
for locale in de_DE ru_RU ja_JP; do
  if ! locale -a 2>/dev/null | grep -qix "$locale.utf-\?8"; then
    localedef -i "$locale" -f UTF-8 "$locale.UTF-8" 2>/dev/null || {
      echo "SKIP the locale $locale.UTF-8 is missing and cannot be made (localedef, as root, package locales)"
      exit 77
    }
  fi
done

# A Unix path as the Windows programs name it (wine's drive Z: is the root).
win_path() { printf 'Z:%s' "${1//\//\\}"; }
# LOCALE LAUNCHER_ARGS...: the launcher in that locale; a run that fails with a message box
# (which waits for its OK) is ended after 30 s.
in_locale() {
  local locale=$1
  shift
  LANG=$locale.UTF-8 LC_ALL=$locale.UTF-8 timeout 30 bash "$wine_run" "$prefix" "$launch" "$@"
}
listing() { (cd "$1" && find . -printf '%p %s\n' | LC_ALL=C sort && find . -type f -exec md5sum {} + | LC_ALL=C sort); }

t=$prefix/drive_c/t
setup_win=$(win_path "$setup")
hzl_win=$(win_path "$hzl")
preinst_win=$(win_path "$preinst")
stub_win=$(win_path "$stub")

# locale, the code page it must give, the name of the user's folder in C:\t
cases=(
  "de_DE 1252 Дмитрий"
  "de_DE 1252 山田"
  "ru_RU 1251 Jürgen"
  "ja_JP 932 Jürgen"
)
for c in "${cases[@]}"; do
  read -r locale code_page name <<<"$c"
  label="$locale/$name"
  bash "$wine_run" "$prefix" cmd /c exit 0 >/dev/null 2>&1  # the prefix, made once
  acp=$(in_locale "$locale" --code-page | tr -d '\r' | cut -d' ' -f1)
  check "$label: the ANSI code page" "$code_page" "$acp"
  [ "$acp" = "$code_page" ] || continue

  rm -rf "$t"
  mkdir -p "$t/$name" "$t/Jurgen/Inst-Setup_Brimvale"
  echo "the neighbour's" >"$t/Jurgen/Inst-Setup_Brimvale/${names[0]}"
  echo "the neighbour's" >"$t/Jurgen/keep.txt"
  before=$(listing "$t/Jurgen")
  temp_win="C:\\t\\$name"
  work="$t/$name/Inst-Setup_Brimvale"

  # --- The pre-installer: every file in the named folder, the setup started there ---------
  in_locale "$locale" "TEMP=$temp_win" "TMP=$temp_win" -- "$setup_win"
  rc=$?
  check "$label: exit code" 0 $rc
  for n in "${names[@]}"; do
    check "$label: $n written" same "$(cmp -s "$payload/$n" "$work/$n" && echo same || echo differs)"
  done
  check "$label: Setup.exe is the demo setup" same \
    "$(cmp -s "$demo_setup" "$work/Setup.exe" && echo same || echo differs)"
  [ "$rc" -eq 0 ] && wait_for_setup "$work"
  check "$label: the setup ran in the work folder" "Brimvale Demo-Setup" \
    "$(head -n 1 "$work/Setup.log" 2>/dev/null | tr -d '\r')"
  check "$label: only the named folder and the neighbour in C:\\t" "Jurgen $name" \
    "$(cd "$t" && LC_ALL=C ls | tr '\n' ' ' | sed 's/ $//')"

  # --- hzl.exe: a file of the folder's name, compressed, tested, expanded --------------------
  dir_win="$temp_win\\$name"
  mkdir -p "$t/$name/$name"
  printf 'Grüße aus %s, %s\n' "$name" "$(seq 1 200 | tr '\n' ' ')" >"$t/$name/$name/$name.txt"
  in_locale "$locale" -- "$hzl_win" compress "$dir_win\\$name.txt"
  check "$label: hzl compress exit code" 0 $?
  check "$label: hzl compress named the container" yes "$([ -s "$t/$name/$name/$name.tx_" ] && echo yes || echo no)"
  out=$(in_locale "$locale" -- "$hzl_win" test "$dir_win\\$name.tx_" | tr -d '\r')
  check "$label: hzl test names the file in UTF-8 on a pipe" \
    "$dir_win\\$name.tx_: $(stat -c %s "$t/$name/$name/$name.txt") bytes" "$out"
  # On a console (wine makes one of a terminal, here script's), whose OEM code page holds none of
  # these names: the characters themselves.
  on_console=$(printf '%q ' env LANG="$locale.UTF-8" LC_ALL="$locale.UTF-8" timeout 30 \
    bash "$wine_run" "$prefix" "$hzl" test "$dir_win\\$name.tx_")
  shown=$(script -qec "$on_console" /dev/null | sed 's/\x1b\[[0-9;?]*[a-zA-Z]//g' | tr -d '\r')
  check "$label: hzl test names the file on a console" \
    "$dir_win\\$name.tx_: $(stat -c %s "$t/$name/$name/$name.txt") bytes" "$shown"
  in_locale "$locale" -- "$hzl_win" expand "$dir_win\\$name.tx_" "$dir_win\\$name.out"
  check "$label: hzl expand exit code" 0 $?
  check "$label: hzl expand gives the input back" same \
    "$(cmp -s "$t/$name/$name/$name.txt" "$t/$name/$name/$name.out" && echo same || echo differs)"
  err=$(in_locale "$locale" -- "$hzl_win" test "$dir_win\\fehlt-$name.tx_" 2>&1 >/dev/null | tr -d '\r')
  check "$label: hzl's error names the file in UTF-8" yes \
    "$(case "$err" in "hzl: $dir_win\\fehlt-$name.tx_: "*) echo yes ;; *) echo "no: $err" ;; esac)"

  # --- preinst.exe: made --from such a folder, listed, verified, extracted -------------------
  cp -r "$payload" "$t/$name/Nutzlast-$name"
  made_win="$temp_win\\$name-Setup.exe"
  in_locale "$locale" -- "$preinst_win" make "$stub_win" "$made_win" --from "$temp_win\\Nutzlast-$name"
  check "$label: preinst make exit code" 0 $?
  list=$(in_locale "$locale" -- "$preinst_win" list "$made_win" | tr -d '\r')
  check "$label: preinst list shows every entry" "${#names[@]}" "$(echo "$list" | grep -c ' ok$')"
  verified=$(in_locale "$locale" -- "$preinst_win" verify "$made_win" | tr -d '\r' | tail -n 1)
  check "$label: preinst verify" ok "$verified"
  in_locale "$locale" -- "$preinst_win" extract "$made_win" "$temp_win\\entpackt-$name"
  check "$label: preinst extract exit code" 0 $?
  for n in "${names[@]}"; do
    check "$label: $n extracted" same \
      "$(cmp -s "$payload/$n" "$t/$name/entpackt-$name/$n" && echo same || echo differs)"
  done
  err=$(in_locale "$locale" -- "$preinst_win" list "$temp_win\\fehlt-$name.exe" 2>&1 >/dev/null | tr -d '\r')
  # The name as given, then the system's reason in the locale's language, UTF-8 too.
  check "$label: preinst's error names the file in UTF-8" \
    "preinst: cannot read the pre-installer $temp_win\\fehlt-$name.exe" "${err%: *}"
  check "$label: preinst's error gives the system's reason" yes "$([ -n "${err##*: }" ] && echo yes)"

  check "$label: C:\\t\\Jurgen untouched" "$before" "$(listing "$t/Jurgen")"
done
rm -rf "$t"

[ "$failures" -eq 0 ]
