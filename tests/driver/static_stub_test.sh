#!/usr/bin/env bash
# The POSIX stub is one self-contained file: statically linked (file, ldd), and a pre-installer
# made from it runs its whole job in a root that holds nothing but a static busybox for the
# setup program's shell: no C library, no loader. Usage:
#   static_stub_test.sh STUB PREINST MAKE_CONTAINER
set -uo pipefail
stub=$1 preinst=$2 mkc=$3
fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIP: $*"; exit 77; }
. "$(dirname "${BASH_SOURCE[0]}")/../support/payload_table.sh"
. "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"

file -b "$stub" | grep -q 'statically linked' || fail "not statically linked: $(file -b "$stub")"
ldd "$stub" > /dev/null 2>&1 && fail "ldd lists libraries: $(ldd "$stub")"
[ "$(LC_ALL=C ldd "$stub" 2>&1 | tr -d '\t ')" = notadynamicexecutable ] ||
  fail "ldd: $(ldd "$stub" 2>&1)"

[ "$(id -u)" -eq 0 ] || skip "needs root for a chroot"
busybox=$(command -v busybox) || skip "no busybox (Debian package busybox-static)"
file -b "$busybox" | grep -q 'statically linked' || skip "$busybox is not the static one"
root=$(mktemp -d)
trap 'umount "$root/proc" 2>/dev/null; rm -rf "$root"' EXIT
mkdir -p "$root/bin" "$root/proc" "$root/tmp" "$root/payload"
cp "$busybox" "$root/bin/busybox"
ln -s busybox "$root/bin/sh"
for n in "${names[@]}"; do
  [ "$n" = "$setup_ex_" ] || echo "$n" > "$root/payload/$n"
done
contain "$root/payload" "$mkc" || fail "make_container"
printf '#!/bin/sh\necho "started in $(/bin/busybox pwd)" > started.txt\n' > "$root/setup.sh"
"$mkc" "$root/setup.sh" "$root/payload/$setup_ex_" || fail "make_container"
"$preinst" make "$stub" "$root/Setup_Brimvale" --from "$root/payload" || fail "make"
[ -z "$(ls "$root"/lib* "$root"/usr 2>/dev/null)" ] || fail "the root holds libraries"
# The program finds its payload through /proc/self/exe: a private /proc for the chroot.
unshare -m sh -c 'mount -t proc proc "$1/proc" && exec chroot "$1" /Setup_Brimvale' _ "$root" \
  > "$root/out" 2>&1 < /dev/null
rc=$?
[ "$rc" -ne 0 ] && grep -qE 'unshare|mount|chroot' "$root/out" && skip "no private mounts here: $(cat "$root/out")"
[ "$rc" -eq 0 ] || fail "exit code $rc in the chroot: $(cat "$root/out")"
await test -e "$root/tmp/Inst-Setup_Brimvale/started.txt"
[ "$(cat "$root/tmp/Inst-Setup_Brimvale/started.txt" 2>/dev/null)" = "started in /tmp/Inst-Setup_Brimvale" ] ||
  fail "the setup program did not run: $(ls "$root/tmp/Inst-Setup_Brimvale" 2>&1)"
cmp -s "$root/payload/${names[3]}" "$root/tmp/Inst-Setup_Brimvale/${names[3]}" || fail "${names[3]}"
echo "ok: statically linked, ran its whole job in a root of $(ls "$root/bin" | wc -l) files"
