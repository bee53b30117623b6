#!/usr/bin/env bash
# What is installed, and that it works where it is installed: by `cmake --install` of a build
# folder into a scratch prefix, or from the Debian package into a scratch root. The installed hzl
# makes and expands a container, the installed manual pages render, the completion completes,
# every tool's --version names the version of the changelog and of the package, and the
# installed stub and preinst make a pre-installer that runs; attach-payload, a test fixture, is
# not installed.
# Usage: hzl_package_test.sh install BUILD_DIR | deb PACKAGE.deb
set -u
mode=$1 from=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
here=$(dirname "${BASH_SOURCE[0]}")
. "$here/../support/check.sh"
. "$here/hzl_helpers.sh"

root=$work/root
case $mode in
  install)
    cmake --install "$from" --prefix "$root/usr" >"$work/install.log" || { cat "$work/install.log"; exit 1; }
    ;;
  deb)
    dpkg-deb --info "$from" >"$work/info"; check "dpkg-deb reads the package" 0 $?
    package_version=$(dpkg-deb --field "$from" Version)
    check "the package's name" brimvale-setup "$(dpkg-deb --field "$from" Package)"
    check_like "the package's dependencies" "*libc6*libstdc++6*" "$(dpkg-deb --field "$from" Depends)"
    # Installed by dpkg itself, into a root of its own with an empty package database.
    mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
    : >"$root/var/lib/dpkg/status"
    dpkg --root="$root" --force-depends --force-script-chrootless -i "$from" >"$work/dpkg.log" 2>&1
    rc=$?
    check "dpkg -i into a scratch root" 0 $rc
    [ $rc -eq 0 ] || sed 's/^/    dpkg: /' "$work/dpkg.log"
    check_like "dpkg knows it installed" "*Status: install ok installed*" "$(dpkg --root="$root" -s brimvale-setup 2>&1)"
    ;;
  *)
    echo "unknown mode $mode" >&2
    exit 2
    ;;
esac
prefix=$root/usr

# --- The layout --------------------------------------------------------------------------------
for file in bin/hzl bin/preinst share/brimvale-setup/Setup_Brimvale_stub; do
  [ -f "$prefix/$file" ] && [ -x "$prefix/$file" ]; check "$file is there, executable" 0 $?
done
for file in share/man/man1/hzl.1 share/man/man1/preinst.1 \
    share/bash-completion/completions/hzl share/doc/brimvale-setup/LICENSE \
    share/doc/brimvale-setup/CHANGELOG.md share/doc/brimvale-setup/README.md \
    share/doc/brimvale-setup/container.md; do
  [ -f "$prefix/$file" ]; check "$file is there" 0 $?
done
for file in bin/attach-payload share/man/man1/attach-payload.1; do
  [ -e "$prefix/$file" ]; check "$file is not installed" 1 $?
done
grep -q '^MIT License' "$prefix/share/doc/brimvale-setup/LICENSE"; check "the licence is MIT's" 0 $?
grep -q 'the Brimvale pre-installer authors' "$prefix/share/doc/brimvale-setup/LICENSE"; check "the licence names the authors" 0 $?

# --- One version everywhere --------------------------------------------------------------------
version=$(sed -n 's/^## \([0-9][0-9.]*\) (.*/\1/p' "$prefix/share/doc/brimvale-setup/CHANGELOG.md" | head -1)
[ -n "$version" ]; check "the changelog names a version ($version)" 0 $?
check "hzl --version" "hzl $version" "$("$prefix/bin/hzl" --version)"
check "preinst --version" "preinst $version" "$("$prefix/bin/preinst" --version)"
[ "$mode" = deb ] && check "the package's version" "$version" "$package_version"
check_like "hzl(1) names it" "*\"brimvale-setup $version\"*" "$(head -1 "$prefix/share/man/man1/hzl.1")"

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
  MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/$page.1" >"$work/$page.txt" 2>"$work/$page.err"
  check "man -l $page.1" 0 $?
  check "man -l $page.1 warns of nothing" "" "$(cat "$work/$page.err")"
  grep -q "^NAME" "$work/$page.txt" && grep -q "^SYNOPSIS" "$work/$page.txt" &&
    grep -q "^EXIT STATUS" "$work/$page.txt"
  check "$page(1) has its sections" 0 $?
done
for option in --stdout --output --force --keep --quiet --verbose --no-check --sync --fast --best; do
  grep -q -- "$option" "$work/hzl.txt"; check "hzl(1) tells of $option" 0 $?
done
lexgrog "$prefix/share/man/man1/hzl.1" >/dev/null; check "whatis can read hzl(1)" 0 $?

# --- The completion ----------------------------------------------------------------------------
completion() {
  (
    shopt -s extglob
    . "$prefix/share/bash-completion/completions/hzl"
    cd "$work/complete" || exit 1
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _hzl
    [ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
  )
}
mkdir "$work/complete" && touch "$work/complete/Setup.ex_" "$work/complete/Setup.exe"
check "completes the commands" "compress " "$(completion hzl com)"
check "completes expand's options" "--no-check " "$(completion hzl expand --no)"
check "completes compress's options" "--best " "$(completion hzl compress --be)"
check "no compress option for test" "" "$(completion hzl test --be)"
check "completes containers for expand" "Setup.ex_ " "$(completion hzl expand Set)"
check "completes any file for compress" "Setup.ex_ Setup.exe " "$(completion hzl compress Set)"

# --- The installed stub and preinst make a pre-installer that runs -----------------------------
payload=$work/payload
mkdir "$payload" "$work/tmp"
printf '#!/bin/sh\necho started >started.txt\n' >"$work/setup.sh"
"$prefix/bin/hzl" compress -o "$payload/Setup.ex_" "$work/setup.sh" || exit 1
for name in brimvale.ex_ brimvale.ch_ eztw32.DL_ gdiplus.dl_; do cp "$payload/Setup.ex_" "$payload/$name"; done
printf 'Liesmich\n' >"$payload/Liesmich.txt"
printf 'Vertrag\n' >"$payload/Vertrag.txt"
printf 'brimvale.ex_\n' >"$payload/Setup.lst"
"$prefix/bin/preinst" make "$prefix/share/brimvale-setup/Setup_Brimvale_stub" "$work/Setup_Brimvale" \
  --from "$payload"
check "preinst make with the installed stub" 0 $?
"$prefix/bin/preinst" verify "$work/Setup_Brimvale" >/dev/null; check "preinst verify" 0 $?
TMPDIR=$work/tmp "$work/Setup_Brimvale"; check "the pre-installer runs" 0 $?
folder=$work/tmp/Inst-Setup_Brimvale
for i in $(seq 1 500); do [ -s "$folder/started.txt" ] && break; sleep 0.01; done
check "it started its Setup.exe" started "$(cat "$folder/started.txt" 2>/dev/null)"
cmp -s "$work/setup.sh" "$folder/Setup.exe"; check "Setup.exe is the setup program" 0 $?

[ "$failures" -eq 0 ]
