#!/usr/bin/env bash
# The Windows tools package (the zip CPack makes of the win32 build, packaging/windows_zip.cmake)
# as a publisher on Windows uses it, under wine: unpacked into a scratch folder, its layout and
# documents checked, its programs' headers read by pefile (tests/win32/pe_shipped_test.py), and
# with nothing but its programs and its Windows stub a whole pre-installer made and run: eight
# files in a folder whose name lies outside the ANSI code page, the four containers compressed by
# its hzl.exe from plain files of such names and Setup.ex_ from the demo setup program;
# preinst.exe make --from that folder, the made pre-installer run with TEMP in a scratch folder
# (its setup then installs the four texts), and preinst.exe list, verify and extract of it, which
# gives back the eight files byte for byte. Every tool's --version names the project's version.
# Usage: windows_zip_test.sh ZIP DEMO_SETUP_EXE CRT_REFERENCE_EXE
# DEMO_SETUP_EXE is the win32 build's demo setup (examples/setup), CRT_REFERENCE_EXE its empty
# program built as the shipped ones are (for pe_shipped_test.py). PAYLOAD_TABLE names the build's
# payload table; PREINST_PEFILE_PYTHON a Python with pefile (default /usr/bin/python3). Exit 77 when wine or the locale de_DE.UTF-8 is missing.
set -u
zip=$(realpath "$1") demo_setup=$(realpath "$2") crt_reference=$(realpath "$3")
python=${PREINST_PEFILE_PYTHON:-/usr/bin/python3}  # with the pefile module (python3-pefile)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$here/../..
wine_run=$source_dir/cmake/wine-run.sh
work=$(mktemp -d)
wine_prefix=$work/wineprefix
trap '[ -d "$wine_prefix" ] && bash "$wine_run" "$wine_prefix" --remove; rm -rf "$work"' EXIT
. "$here/../support/check.sh"
. "$here/../support/payload_table.sh"
. "$here/wine_helpers.sh"
same() { cmp -s "$1" "$2" && echo same || echo differs; }

command -v wine >/dev/null || { echo "SKIP no wine here (Debian packages wine, wine32)"; exit 77; }
locale -a 2>/dev/null | grep -qix 'de_DE.utf-\?8' ||
  { echo "SKIP the locale de_DE.UTF-8 is missing (localedef -i de_DE -f UTF-8 de_DE.UTF-8)"; exit 77; }
# A German Windows (ANSI code page 1252), on which the Cyrillic half of the names below has no
# narrow spelling: only the wide calls reach those files.
export LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8
win_path() { printf 'Z:%s' "${1//\//\\}"; }
wine_in() { (cd "$work" && timeout 120 bash "$wine_run" "$wine_prefix" "$@"); }

version=$(sed -n 's/^project([^ ]* VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
[ -n "$version" ]; check "the project's version ($version)" 0 $?
top=brimvale-setup-$version-win32
check "the zip's name" "$top.zip" "$(basename "$zip")"

# --- Unpacked as Windows' Explorer or any unzip would: one folder ---------------------------------
mkdir "$work/unpacked"
unzip -q "$zip" -d "$work/unpacked"; check "unzip" 0 $?
check "one top folder" "$top" "$(ls -A "$work/unpacked" | tr '\n' ' ' | sed 's/ $//')"
pkg=$work/unpacked/$top
listed() { (cd "$pkg/$1" 2>/dev/null && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' '); }
check "bin/" "brimvale-hzl.dll hzl.exe preinst.exe " "$(listed bin)"
check "stubs/" "Setup_Brimvale_stub Setup_Brimvale_stub.exe " "$(listed stubs)"
check "doc/" "CHANGELOG.md LICENSE.txt README.md container.md hzl.txt library.md preinst.txt " "$(listed doc)"
# The decoder library for the publisher's setup program: headers, the static library, the DLL's
# import libraries, the CMake package and the pkg-config files.
for file in include/brimvale/hzl.h include/brimvale/decompress/container.h lib/libbrimvale-decoder.a \
  lib/libbrimvale-hzl.dll.a lib/brimvale-hzl.lib lib/cmake/BrimvaleDecoder/BrimvaleDecoderConfig.cmake \
  lib/pkgconfig/brimvale-decoder.pc lib/pkgconfig/brimvale-hzl.pc; do
  check "the library: $file" yes "$([ -f "$pkg/$file" ] && echo yes || echo no)"
done
[ -e "$pkg/share" ]; check "nothing left of the Unix layout (share/)" 1 $?
check "examples/" "expand.c expand_w.c " "$(listed examples)"
others=$(cd "$pkg" && ls -A | grep -vx 'bin\|stubs\|doc\|include\|lib\|examples' | tr '\n' ' ')
[ -z "$others" ] || echo "     also in the zip: $others"
hzl=$pkg/bin/hzl.exe preinst=$pkg/bin/preinst.exe stub=$pkg/stubs/Setup_Brimvale_stub.exe
check_like() { case $3 in $2) check "$1" "$2" "$2" ;; *) check "$1" "$2" "$3" ;; esac; }
for program in "$hzl" "$preinst" "$stub"; do
  check_like "$(basename "$program") is a 32-bit Windows program" "PE32 executable*Intel 80386*" "$(file -b "$program")"
done
check_like "the POSIX stub is a static x86-64 program" "ELF 64-bit*x86-64*statically linked*stripped" \
  "$(file -b "$pkg/stubs/Setup_Brimvale_stub")"
[ -x "$pkg/stubs/Setup_Brimvale_stub" ]; check "the POSIX stub unpacks executable" 0 $?

# The documents read in Notepad: every line ends in CR LF.
for document in "$pkg"/doc/*; do
  lines=$(wc -l <"$document")
  crlf=$(grep -c $'\r$' "$document")
  check "$(basename "$document"): Windows line ends ($lines lines)" "$lines" "$crlf"
done
grep -q '^MIT License' "$pkg/doc/LICENSE.txt"; check "the licence is MIT's" 0 $?
check "the changelog's newest entry names the version" "$version" \
  "$(sed -n 's/^## \([0-9][0-9.]*\) (.*/\1/p' "$pkg/doc/CHANGELOG.md" | head -1)"
for page in hzl preinst; do
  text=$(tr -d '\r' <"$pkg/doc/$page.txt")
  for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS"; do
    grep -qx "$section" <<<"$text"; check "$page.txt has its section $section" 0 $?
  done
  check "$page.txt: plain characters, no overstriking" 0 "$(grep -c $'\b' <<<"$text")"
  check_like "$page.txt names the version" "*brimvale-setup $version*" "$(tail -n 3 <<<"$text")"
done

# --- The programs' headers, as for the build's own: pefile ----------------------------------------
subsystem=$(sed -n 's/^set(PREINST_WIN32_SUBSYSTEM_VERSION \([0-9.]*\)).*/\1/p' "$source_dir/cmake/shipped_programs.cmake")
"$python" "$here/pe_shipped_test.py" "$here/allowed_imports.txt" "$crt_reference" "$subsystem" 131072 \
  "$stub" "$hzl" "$preinst" >"$work/pe.log"
rc=$?
check "the zip's programs: stripped, no time stamp, imports on the list (pe_shipped_test.py)" 0 $rc
[ $rc -eq 0 ] || sed 's/^/    /' "$work/pe.log"

# --- One version ----------------------------------------------------------------------------------
check "hzl.exe --version" "hzl $version" "$(wine_in "$hzl" --version | tr -d '\r')"
check "preinst.exe --version" "preinst $version" "$(wine_in "$preinst" --version | tr -d '\r')"

# --- A publisher's eight files, made with the zip's hzl.exe only ----------------------------------
# Each container row but the setup's holds a text that the demo setup installs, as its list
# (Setup.lst) names it, compressed from a plain file whose name is German and Russian.
name='Jürgen Звезда'
payload=$work/$name texts=$work/Texte-Звезда
mkdir "$payload" "$texts"
installed=() lines=0 row=0
for i in "${!names[@]}"; do
  case ${forms[$i]} in
    Container)
      row=$((row + 1)) lines=$((lines + 900))
      target=installed-$row.txt input="$texts/Grüße $row – Привет.txt"
      { echo "$target: Grüße, Привет"; seq 1 "$lines"; } >"$input"
      installed+=("${names[$i]}=$target")
      wine_in "$hzl" compress -q -o "$(win_path "$payload/${names[$i]}")" "$(win_path "$input")"
      check "hzl.exe compresses $(basename "$input") into ${names[$i]}" 0 $?
      ;;
    Plain)
      printf '%s: %s\r\n' "${names[$i]}" "$(seq -s ' ' 1 $((i * 40)))" >"$payload/${names[$i]}"
      ;;
  esac
done
{
  echo '; made by the Windows zip test'
  echo 'Zielordner=Brimvale'
  printf '%s\n' "${installed[@]}"
} >"$payload/Setup.lst"
wine_in "$hzl" compress -q -o "$(win_path "$payload/$setup_ex_")" "$(win_path "$demo_setup")"
check "hzl.exe compresses the demo setup into $setup_ex_" 0 $?
for i in "${!names[@]}"; do
  [ "${forms[$i]}" = Plain ] && continue
  out=$(wine_in "$hzl" test "$(win_path "$payload/${names[$i]}")" | tr -d '\r')
  check_like "hzl.exe test ${names[$i]}" "*${names[$i]}: * bytes" "$out"
done
check "the folder holds the eight" "${#names[@]}" "$(ls -A "$payload" | wc -l)"

# --- The pre-installer, made from the zip's Windows stub by its preinst.exe -----------------------
made=$payload/Setup_Brimvale.exe
wine_in "$preinst" make "$(win_path "$stub")" "$(win_path "$made")" --from "$(win_path "$payload")"
check "preinst.exe make --from '$name'" 0 $?
wine_in "$preinst" list "$(win_path "$made")" | tr -d '\r' >"$work/list"
check "preinst.exe list" 0 "${PIPESTATUS[0]}"
for i in "${!names[@]}"; do
  check "list row $((i + 1))" \
    "$(printf '%-6s %-13s %12s %s' "${resources[i]^^}" "${names[i]}" "$(stat -c %s "$payload/${names[i]}")" ok)" \
    "$(sed -n "$((i + 2))p" "$work/list")"
done
wine_in "$preinst" verify "$(win_path "$made")" | tr -d '\r' >"$work/verify"
check "preinst.exe verify" 0 "${PIPESTATUS[0]}"
check "verify's last line" ok "$(tail -n 1 "$work/verify")"
extracted="$work/Entpackt – Звезда"
wine_in "$preinst" extract "$(win_path "$made")" "$(win_path "$extracted")"
check "preinst.exe extract" 0 $?
for n in "${names[@]}"; do
  check "extracted $n byte for byte" same "$(same "$payload/$n" "$extracted/$n")"
done
check "extracted the eight, no more" "${#names[@]}" "$(ls -A "$extracted" | wc -l)"

# --- The pre-installer runs: the eight files in TEMP's work folder, the setup started there -------
# The user's TEMP and TMP, as Windows keeps them (HKCU\Environment), a scratch folder of such a
# name too.
temp="$work/Temp – Звезда"
mkdir "$temp"
for variable in TEMP TMP; do
  wine_in reg add 'HKCU\Environment' /v "$variable" /d "$(win_path "$temp")" /f >/dev/null 2>&1
  check "TEMP: $variable set in the registry" 0 $?
done
mv "$made" "$work/$name.exe"  # out of the payload folder, which is compared below
wine_in "$(win_path "$work/$name.exe")"
check "the made pre-installer runs under wine" 0 $?
folder=$temp/Inst-Setup_Brimvale
for n in "${names[@]}"; do
  check "run: $n written as delivered" same "$(same "$payload/$n" "$folder/$n")"
done
check "run: Setup.exe is the demo setup" same "$(same "$demo_setup" "$folder/Setup.exe")"
wait_for_setup "$folder"; check "run: the setup ran to its end" 0 $?
check_like "run: the setup installed all four" "*Fertig: ${#installed[@]} von ${#installed[@]} *" \
  "$(tr -d '\r' <"$folder/Setup.log" 2>/dev/null)"
row=0
for entry in "${installed[@]}"; do
  row=$((row + 1))
  check "run: installed ${entry#*=}" same "$(same "$texts/Grüße $row – Привет.txt" "$folder/Brimvale/${entry#*=}")"
done

# --- The setup program's side: the zip's wide example of the decoder's C API, built against the ---
# zip alone with the DLL it ships beside it, expands the four containers of the payload where
# they are, in the folder of German and Russian letters, into files named so too.
if command -v i686-w64-mingw32-gcc >/dev/null && command -v pkg-config >/dev/null; then
  flags=$(PKG_CONFIG_LIBDIR=$pkg/lib/pkgconfig pkg-config --cflags --libs brimvale-hzl)
  check "pkg-config brimvale-hzl from the zip" 0 $?
  mkdir "$work/setup-side"
  # shellcheck disable=SC2086
  i686-w64-mingw32-gcc -municode -o "$work/setup-side/expand_w.exe" "$pkg/examples/expand_w.c" $flags
  check "the zip's examples/expand_w.c built against its DLL" 0 $?
  cp "$pkg/bin/brimvale-hzl.dll" "$work/setup-side/"
  row=0
  for i in "${!names[@]}"; do
    [ "${forms[$i]}" = Container ] || continue
    row=$((row + 1))
    out="$payload/Grüße $row – Привет.out"
    wine_in "$(win_path "$work/setup-side/expand_w.exe")" "$(win_path "$payload/${names[$i]}")" \
      "$(win_path "$out")" >/dev/null
    check "the setup's side expands ${names[$i]}" same "$(same "$texts/Grüße $row – Привет.txt" "$out")"
    rm -f "$out"
  done
else
  echo "     skipped: the setup program's side (no i686-w64-mingw32-gcc or pkg-config)"
fi

[ "$failures" -eq 0 ]
