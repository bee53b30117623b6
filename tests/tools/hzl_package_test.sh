#!/usr/bin/env bash
# What is installed, and that it works where it is installed: by `cmake --install` of a build
# folder into a scratch prefix, or from the Debian package into a scratch root. The files Debian
# asks for are there as it asks (copyright, changelog.gz, pages compressed by gzip -9n), the stubs
# in lib/brimvale-setup/, readable; the installed hzl
# makes and expands a container, the installed manual pages render, the completion completes,
# every tool's --version names the version of the changelog and of the package, and with nothing
# but the installed tools and stubs (no compiler) eight files become a POSIX and a Windows
# pre-installer that preinst lists, extracts and verifies and that do their whole job: the POSIX
# one here, the Windows one under wine. From the Debian packages, the decoder library's too: a
# setup program of a publisher's own (tests/consumer), built against nothing but the installed
# library, expands every container of those pre-installers, natively and, built with mingw-w64
# against the library for it, under wine.
# Usage: hzl_package_test.sh install BUILD_DIR SETUP [SETUP_EXE]
#        hzl_package_test.sh deb PACKAGE_DIR SETUP [SETUP_EXE]
# PACKAGE_DIR holds the Debian packages that cpack made (brimvale-setup, libbrimvale-decoder-dev
# and, with SETUP_EXE, libbrimvale-decoder-mingw-w64-dev). SETUP is this machine's build of the
# demo setup program (examples/setup), SETUP_EXE its Windows build: given, the Windows stub must
# be installed too, and the Windows pre-installer is made and run (exit 77 when wine is missing;
# the rest is checked all the same).
set -u
mode=$1 from=$2 setup=$3 setup_exe=${4:-}
work=$(mktemp -d)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
wine_run=$here/../../cmake/wine-run.sh
wine_prefix=$work/wineprefix
trap '[ -d "$wine_prefix" ] && bash "$wine_run" "$wine_prefix" --remove; rm -rf "$work"' EXIT
. "$here/../support/check.sh"
. "$here/hzl_helpers.sh"
. "$here/../support/payload_table.sh"
. "$here/../win32/wine_helpers.sh"
same() { cmp -s "$1" "$2" && echo same || echo differs; }

root=$work/root
case $mode in
  install)
    cmake --install "$from" --prefix "$root/usr" >"$work/install.log" || { cat "$work/install.log"; exit 1; }
    ;;
  deb)
    packages=$from
    # package NAME: the one .deb of that name in PACKAGE_DIR.
    package() {
      local found=("$packages/$1"_*.deb)
      [ ${#found[@]} -eq 1 ] && [ -f "${found[0]}" ] && echo "${found[0]}"
    }
    from=$(package brimvale-setup); check "a package brimvale-setup" 0 $?
    dpkg-deb --info "$from" >"$work/info"; check "dpkg-deb reads the package" 0 $?
    package_version=$(dpkg-deb --field "$from" Version)
    check "the package's name" brimvale-setup "$(dpkg-deb --field "$from" Package)"
    depends=$(dpkg-deb --field "$from" Depends)
    check_like "the package's dependencies" "*libc6*libstdc++6*" "$depends"
    # The Windows stub is a file like the manual pages: nothing to run it with is needed.
    case $depends in *wine* | *mingw* | *win32*) bad=yes ;; *) bad=no ;; esac
    check "the package depends on nothing Windows ($depends)" no "$bad"
    description=$(dpkg-deb --field "$from" Description)
    check_like "the package's description names preinst" "*preinst*" "$description"
    case $description in *attach-payload*) bad=yes ;; *) bad=no ;; esac
    check "the package's description leaves attach-payload out" no "$bad"
    # Installed by dpkg itself, into a root of its own with an empty package database.
    mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
    : >"$root/var/lib/dpkg/status"
    dpkg --root="$root" --force-depends --force-script-chrootless -i "$from" >"$work/dpkg.log" 2>&1
    rc=$?
    check "dpkg -i into a scratch root" 0 $rc
    [ $rc -eq 0 ] || sed 's/^/    dpkg: /' "$work/dpkg.log"
    check_like "dpkg knows it installed" "*Status: install ok installed*" "$(dpkg --root="$root" -s brimvale-setup 2>&1)"
    # The decoder library's packages, for this machine's setup programs and (with a Windows
    # build) for mingw-w64's: libraries and headers that depend on nothing, of one version with
    # the tools. Installed into the same root after the layout of the tools' is checked below.
    libraries=(libbrimvale-decoder-dev:amd64)
    [ -n "$setup_exe" ] && libraries+=(libbrimvale-decoder-mingw-w64-dev:all)
    library_debs=()
    for library in "${libraries[@]}"; do
      name=${library%%:*} deb=$(package "${library%%:*}")
      check "a package $name" 0 $?
      [ -n "$deb" ] || continue
      library_debs+=("$deb")
      check "$name: its architecture" "${library#*:}" "$(dpkg-deb --field "$deb" Architecture)"
      check "$name: section libdevel" libdevel "$(dpkg-deb --field "$deb" Section)"
      check "$name: depends on nothing" "" "$(dpkg-deb --field "$deb" Depends)"
      check "$name: the tools' version" "$package_version" "$(dpkg-deb --field "$deb" Version)"
    done
    ;;
  *)
    echo "unknown mode $mode" >&2
    exit 2
    ;;
esac
prefix=$root/usr

# --- The layout: these files and no others ------------------------------------------------------
# The Windows stub is expected where the test has a Windows setup program for it, or where the
# build that is installed names one.
windows=no
if [ -n "$setup_exe" ]; then
  windows=yes
elif [ "$mode" = install ] && grep -q -E '^PREINST_WIN32_(STUB:FILEPATH|BUILD:PATH)=.' "$from/CMakeCache.txt"; then
  windows=yes
fi
expected=(bin/hzl bin/preinst share/bash-completion/completions/hzl
  share/bash-completion/completions/preinst
  lib/brimvale-setup/Setup_Brimvale_stub share/doc/brimvale-setup/CHANGELOG.md
  share/doc/brimvale-setup/changelog.gz share/doc/brimvale-setup/copyright
  share/doc/brimvale-setup/README.md share/doc/brimvale-setup/container.md
  share/lintian/overrides/brimvale-setup share/man/man1/hzl.1.gz share/man/man1/preinst.1.gz)
[ "$windows" = yes ] && expected+=(lib/brimvale-setup/Setup_Brimvale_stub.exe)
check "the installed files (no attach-payload, no other)" \
  "$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort | tr '\n' ' ')" \
  "$(cd "$prefix" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')"
for file in bin/hzl bin/preinst; do
  [ -f "$prefix/$file" ] && [ -x "$prefix/$file" ]; check "$file is there, executable" 0 $?
done
if [ "$mode" = deb ]; then
  for deb in "${library_debs[@]}"; do
    dpkg --root="$root" --force-depends --force-script-chrootless -i "$deb" >"$work/dpkg.log" 2>&1
    rc=$?
    check "dpkg -i $(basename "$deb") beside the tools" 0 $rc
    [ $rc -eq 0 ] || sed 's/^/    dpkg: /' "$work/dpkg.log"
  done
  # The library for mingw-w64 lies under the cross compiler's root, apart from this machine's
  # headers and libraries, but for its documents.
  if [ -n "$setup_exe" ]; then
    check "libbrimvale-decoder-mingw-w64-dev: its files under /usr/i686-w64-mingw32 and its documents" "" \
      "$(dpkg --root="$root" -L libbrimvale-decoder-mingw-w64-dev | while read -r f; do [ -d "$root$f" ] || echo "$f"; done |
        grep -v -E '^/usr/i686-w64-mingw32/|^/usr/share/(doc|lintian/overrides)/libbrimvale-decoder-mingw-w64-dev')"
  fi
fi
# The stubs are files that preinst reads: nobody runs them where they are installed.
stubs=$prefix/lib/brimvale-setup
for stub in Setup_Brimvale_stub Setup_Brimvale_stub.exe; do
  [ -f "$stubs/$stub" ] || continue
  check "$stub is there, readable by all, executable by none" 644 "$(stat -c %a "$stubs/$stub")"
done
if [ "$windows" = yes ]; then
  check_like "the Windows stub is a 32-bit Windows program" "PE32 executable*Intel 80386*" \
    "$(file -b "$stubs/Setup_Brimvale_stub.exe")"
fi
# Static as packaged; a sanitizer build, installed by its own hzl_install, links it dynamically.
kind="ELF 64-bit*x86-64*"
[ "$mode" = deb ] && kind+="statically linked*"
check_like "the POSIX stub is an x86-64 program ($kind)" "$kind" "$(file -b "$stubs/Setup_Brimvale_stub")"

# --- Debian's documents: the licence, the changelog, compressed pages ----------------------------
# The copyright file in the machine-readable format, its licence LICENSE's text word for word.
doc=$prefix/share/doc/brimvale-setup
check "copyright: the machine-readable format" \
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" "$(head -n 1 "$doc/copyright")"
check "copyright: every file under one licence" "Files: * Copyright: $(sed -n 's/^Copyright (c) //p' "$here/../../LICENSE") License: Expat " \
  "$(sed -n '/^Files:/,/^$/{/^$/!p}' "$doc/copyright" | tr '\n' ' ')"
check "copyright: the licence's text is LICENSE's" "$(sed '1,/^Copyright/d' "$here/../../LICENSE" | sed '1{/^$/d}')" \
  "$(awk 'text { sub(/^ /, ""); sub(/^\.$/, ""); print } /^$/ { fresh = 1; next }
         fresh && /^License: Expat$/ { text = 1 } { fresh = 0 }' "$doc/copyright")"
grep -q 'the Brimvale pre-installer authors' "$doc/copyright"; check "the licence names the authors" 0 $?
# Compressed as Debian's tools do: gzip -9n, without a name or a time stamp, so the same bytes
# come out of every build.
for file in share/doc/brimvale-setup/changelog.gz share/man/man1/hzl.1.gz share/man/man1/preinst.1.gz; do
  check_like "$file: gzip -9n" "gzip compressed data, max compression, from Unix, original size*" \
    "$(file -b "$prefix/$file")"
done
# The changelog as dpkg reads it: the newest entry is the version, signed by the maintainer.
zcat "$doc/changelog.gz" >"$work/changelog"
check "changelog.gz: dpkg-parsechangelog reads its version" \
  "$(sed -n 's/^## \([0-9][0-9.]*\) (.*/\1/p' "$doc/CHANGELOG.md" | head -1)" \
  "$(dpkg-parsechangelog -l "$work/changelog" -S Version 2>&1)"
check_like "changelog.gz: signed by the team" "Brimvale pre-installer team <*@*.*>" \
  "$(dpkg-parsechangelog -l "$work/changelog" -S Maintainer 2>&1)"
check "changelog.gz: one entry per release of CHANGELOG.md" "$(grep -c '^## [0-9]' "$doc/CHANGELOG.md")" \
  "$(dpkg-parsechangelog -l "$work/changelog" --all -S Version 2>&1 | wc -l)"

# --- One version everywhere --------------------------------------------------------------------
version=$(sed -n 's/^## \([0-9][0-9.]*\) (.*/\1/p' "$prefix/share/doc/brimvale-setup/CHANGELOG.md" | head -1)
[ -n "$version" ]; check "the changelog names a version ($version)" 0 $?
check "hzl --version" "hzl $version" "$("$prefix/bin/hzl" --version)"
check "preinst --version" "preinst $version" "$("$prefix/bin/preinst" --version)"
[ "$mode" = deb ] && check "the package's version" "$version" "$package_version"
check_like "hzl(1) names it" "*\"brimvale-setup $version\"*" "$(zcat "$prefix/share/man/man1/hzl.1.gz" | head -1)"

# --- The installed hzl works -------------------------------------------------------------------
seq 1 20000 >"$work/text"
chmod 0640 "$work/text"
"$prefix/bin/hzl" compress "$work/text"; check "installed hzl compress" 0 $?
"$prefix/bin/hzl" test "$work/text" 2>/dev/null; check "installed hzl test of a non-container" 1 $?
out=$("$prefix/bin/hzl" test "$work/tex_"); check "installed hzl test" "$work/tex_: $(stat -c %s "$work/text") bytes" "$out"
"$prefix/bin/hzl" expand "$work/tex_" "$work/back"; check "installed hzl expand" 0 $?
cmp -s "$work/text" "$work/back"; check "the round trip" 0 $?
check "the permissions carried over" 640 "$(stat -c %a "$work/back")"

# --- The manual pages render, without a warning ------------------------------------------------
for page in hzl preinst; do
  MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/$page.1.gz" >"$work/$page.txt" 2>"$work/$page.err"
  check "man -l $page.1.gz" 0 $?
  check "man -l $page.1.gz warns of nothing" "" "$(cat "$work/$page.err")"
  grep -q "^NAME" "$work/$page.txt" && grep -q "^SYNOPSIS" "$work/$page.txt" &&
    grep -q "^EXIT STATUS" "$work/$page.txt"
  check "$page(1) has its sections" 0 $?
done
for option in --stdout --output --force --keep --quiet --verbose --no-check --sync --fast --best \
  --decompress --test --list; do
  grep -q -- "$option" "$work/hzl.txt"; check "hzl(1) tells of $option" 0 $?
done
lexgrog "$prefix/share/man/man1/hzl.1.gz" >/dev/null; check "whatis can read hzl(1)" 0 $?
for stub in Setup_Brimvale_stub.exe Setup_Brimvale_stub; do
  grep -q "lib/brimvale-setup/$stub" "$work/preinst.txt"; check "preinst(1) tells where $stub is" 0 $?
done
# preinst(1) tells of every command and every option that the installed preinst's usage texts
# name, and the other way round for make's options.
for command in make list extract verify help; do
  grep -q "preinst $command" "$work/preinst.txt"; check "preinst(1) tells of $command" 0 $?
  for option in $("$prefix/bin/preinst" "$command" --help | sed -n 's/^  \(-[^ ,]*\)\(, \(--[^ ]*\)\)\{0,1\} .*/\1 \3/p'); do
    grep -q -- "$option" "$work/preinst.txt"; check "preinst(1) tells of $command's $option" 0 $?
  done
done
for option in $(sed -n 's/^ \{7\}\(--[a-z-]*\).*/\1/p' "$work/preinst.txt" | sort -u); do
  "$prefix/bin/preinst" make --help | grep -q -- "$option"; check "preinst make --help tells of $option" 0 $?
done

# --- The completion ----------------------------------------------------------------------------
# completion WORD...: what the installed completion of the first word offers for the last.
completion() {
  (
    shopt -s extglob
    . "$prefix/share/bash-completion/completions/$1"
    cd "$work/complete" || exit 1
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    "_$1" 2>/dev/null
    [ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
  )
}
mkdir "$work/complete" && touch "$work/complete/Setup.ex_" "$work/complete/Setup.exe"
check "completes the commands" "compress " "$(completion hzl com)"
check "completes expand's options" "--no-check " "$(completion hzl expand --no)"
check "completes compress's options" "--best " "$(completion hzl compress --be)"
check "no compress option for test" "" "$(completion hzl test --be)"
check "completes containers for expand" "Setup.ex_ " "$(completion hzl expand Set)"
check "completes list" "list " "$(completion hzl li)"
check "completes list's options" "--list " "$(completion hzl list --l)"
check "gzip's -d chooses expand's options" "--no-check " "$(completion hzl -d --no)"
check "gzip's -t in a cluster chooses test's options" "--no-check " "$(completion hzl -vt --no)"
check "gzip's -l chooses list's containers" "Setup.ex_ " "$(completion hzl -l Set)"
check "completes any file for compress" "Setup.ex_ Setup.exe " "$(completion hzl compress Set)"
mkdir "$work/complete/payload" && touch "$work/complete/brimvale.ico"
entry_words() { local w=() r; for r in "${resources[@]:$1}"; do w+=("${r^^}="); done; printf '%s\n' "${w[@]}" | sort | tr '\n' ' '; }
check "preinst: completes the commands" "make " "$(completion preinst ma)"
check "preinst: completes every command" "--help --version extract help list make verify " "$(completion preinst '')"
check "preinst: completes make's options" "--file-version --force --from " "$(completion preinst make --f)"
check "preinst: no make option for list" "" "$(completion preinst list --f)"
check "preinst: completes extract's options" "--force " "$(completion preinst extract --fo)"
check "preinst: a folder after --from" "payload " "$(completion preinst make S O --from '')"
check "preinst: an icon after --icon" "brimvale.ico payload " "$(completion preinst make --icon '')"
check "preinst: a file for STUB" "Setup.ex_ Setup.exe " "$(completion preinst make Set)"
check "preinst: the entries after STUB and OUT" "$(entry_words 0)" "$(completion preinst make S O '')"
check "preinst: the entries not given yet" "$(entry_words 1)" \
  "$(completion preinst make -f S O "${resources[0],,}" = x '')"
check "preinst: a file after NAME=" "Setup.ex_ Setup.exe " "$(completion preinst make S O "${resources[0]^^}" = Set)"
check "preinst: a file in NAME=FILE" "${resources[0]^^}=Setup.ex_ ${resources[0]^^}=Setup.exe " \
  "$(completion preinst make S O "${resources[0]^^}=Set")"
check "preinst: extract's folder" "payload " "$(completion preinst extract Setup.exe '')"
check "preinst: help's commands" "verify " "$(completion preinst help ve)"

# --- Eight files, made with the installed hzl only ---------------------------------------------
# Each container row but the setup's holds a text that the demo setup installs, as its list
# ("Setup.lst", the demo setup's own input) names it; the other plain rows hold a text of their own.
installed=()
for i in "${!names[@]}"; do
  [ "${forms[$i]}" = Container ] && installed+=("${names[$i]}=installed-$((i + 1)).txt")
done
texts=$work/texts common=$work/common
mkdir "$texts" "$common"
lines=0
for row in "${installed[@]}"; do
  container=${row%%=*} target=${row#*=} lines=$((lines + 700))
  { echo "$target"; seq 1 "$lines"; } >"$texts/$target"
  "$prefix/bin/hzl" compress -q -o "$common/$container" "$texts/$target" || exit 1
done
for i in "${!names[@]}"; do
  [ "${forms[$i]}" = Plain ] && printf '%s: %s\r\n' "${names[$i]}" "$(seq -s ' ' 1 $((i * 40)))" >"$common/${names[$i]}"
done
{
  echo '; made by the package test'
  echo 'Zielordner=Brimvale'
  printf '%s\n' "${installed[@]}"
} >"$common/Setup.lst"

# KIND STUB OUT SETUP_PROGRAM: the payload folder $work/KIND (the seven files, Setup.ex_ the
# container of SETUP_PROGRAM) and OUT made from it by the installed preinst; then list, verify
# and extract of OUT.
make_preinstaller() {
  local kind=$1 stub=$2 out=$3 program=$4 payload=$work/$1 i=0 n
  cp -r "$common" "$payload"
  "$prefix/bin/hzl" compress -q -o "$payload/$setup_ex_" "$program"; check "$kind: installed hzl compresses the setup" 0 $?
  "$prefix/bin/preinst" make "$stub" "$out" --from "$payload"; check "$kind: preinst make with the installed stub" 0 $?
  "$prefix/bin/preinst" list "$out" >"$work/$kind.list"; check "$kind: preinst list" 0 $?
  for n in "${names[@]}"; do
    i=$((i + 1))
    check "$kind: list row $i" "$(printf '%-6s %-13s %12s %s' "${resources[i - 1]^^}" "$n" "$(stat -c %s "$payload/$n")" ok)" \
      "$(sed -n "$((i + 1))p" "$work/$kind.list")"
  done
  "$prefix/bin/preinst" verify "$out" >"$work/$kind.verify"; check "$kind: preinst verify" 0 $?
  check "$kind: verify's last line" ok "$(tail -n 1 "$work/$kind.verify")"
  "$prefix/bin/preinst" extract "$out" "$work/$kind.extracted"; check "$kind: preinst extract" 0 $?
  for n in "${names[@]}"; do
    check "$kind: extracted $n" same "$(same "$payload/$n" "$work/$kind.extracted/$n")"
  done
  check "$kind: extracted the eight, no more" "${#names[@]}" "$(ls -A "$work/$kind.extracted" | wc -l)"
}

# KIND FOLDER SETUP_PROGRAM: what a run left in its work folder: the eight files as delivered,
# Setup.exe, and the setup started there, which installed the four containers' contents.
check_run() {
  local kind=$1 folder=$2 program=$3 n row
  for n in "${names[@]}"; do
    check "$kind run: $n written as delivered" same "$(same "$work/$kind/$n" "$folder/$n")"
  done
  check "$kind run: Setup.exe is the setup program" same "$(same "$program" "$folder/Setup.exe")"
  wait_for_setup "$folder"; check "$kind run: the setup ran to its end" 0 $?
  check_like "$kind run: the setup installed all four" "*Fertig: ${#installed[@]} von ${#installed[@]} *" "$(tr -d '\r' <"$folder/Setup.log" 2>/dev/null)"
  for row in "${installed[@]}"; do
    n=${row#*=}
    check "$kind run: installed $n" same "$(same "$texts/$n" "$folder/Brimvale/$n")"
  done
}

# --- POSIX: made, checked, run here -------------------------------------------------------------
make_preinstaller posix "$stubs/Setup_Brimvale_stub" "$work/Setup_Brimvale" "$setup"
mkdir "$work/tmp"
(cd "$work/tmp" && TMPDIR=$work/tmp "$work/Setup_Brimvale"); check "posix: the pre-installer runs" 0 $?
check_run posix "$work/tmp/Inst-Setup_Brimvale" "$setup"

# --- Windows: made and checked here, run under wine ---------------------------------------------
skipped=no
if [ -n "$setup_exe" ]; then
  make_preinstaller windows "$stubs/Setup_Brimvale_stub.exe" "$work/Setup_Brimvale.exe" "$setup_exe"
  if command -v wine >/dev/null; then
    folder=$(wine_work_folder "$wine_run" "$wine_prefix") || exit 1
    (cd "$work" && bash "$wine_run" "$wine_prefix" "$work/Setup_Brimvale.exe")
    check "windows: the pre-installer runs under wine" 0 $?
    check_run windows "$folder" "$setup_exe"
  else
    echo "skip windows: the run under wine (no wine here; Debian packages wine, wine32)"
    skipped=yes
  fi
else
  echo "skip windows: no Windows build of the demo setup given, no Windows pre-installer made"
fi

# --- A publisher's setup program on the containers, with the installed library only ---------------
# The pre-installers' own containers, as preinst extracted them, expanded through every entry
# point of the C and C++ APIs (tests/consumer/consumer_test.sh) and compared with the installed
# hzl's expansion.
if [ "$mode" = deb ]; then
  consumer=$here/../consumer/consumer_test.sh source=$(cd "$here/../.." && pwd)
  bash "$consumer" native --prefix="$prefix" "$source" "$prefix/bin/hzl" "$work/posix.extracted"
  check "posix: a setup program built against libbrimvale-decoder-dev expands its containers" 0 $?
  if [ -n "$setup_exe" ] && command -v wine >/dev/null; then
    bash "$consumer" win32 --prefix="$prefix/i686-w64-mingw32" "$source" "$prefix/bin/hzl" \
      "$work/windows.extracted" "$wine_run" "$wine_prefix"
    check "windows: a setup program built against the mingw-w64 library expands its containers under wine" 0 $?
  fi
fi

[ "$failures" -eq 0 ] || exit 1
[ "$skipped" = no ] || exit 77
