#!/usr/bin/env bash
# The shipped programs, the Debian packages and the Windows tools package are reproducible: builds
# the release and win32 presets' shipped programs a second time, from a copy of the sources in
# another folder into build folders of its own, and the packages from them (the Debian packages
# with the second Windows stub and library, the zip with the second POSIX stub), and compares
# them byte for byte with those in build/release and build/win32, the packages in
# build/release/package and the zip in build/win32 (which must be made, as scripts/test.sh does),
# whose stubs and programs must be the builds' own. Usage: check-reproducible.sh [JOBS]. The tests and benchmarks are left out of
# the second builds: they do not reach the shipped programs, and would only cost time.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${1:-4}
. tests/support/check.sh

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The sources as they are (committed or not), without the build folders.
git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf - | tar -xf - -C "$work" --one-top-level=src

native=(Setup_Brimvale Setup_Brimvale_stub hzl preinst)
windows=(Setup_Brimvale.exe Setup_Brimvale_stub.exe hzl.exe preinst.exe)
off=(-DPREINST_TESTS=OFF -DPREINST_BENCH=OFF)
package=$(ls build/release/package/brimvale-setup_*.deb 2>/dev/null | head -n 1)
[ -n "$package" ] || { echo "no package in build/release/package (scripts/test.sh makes it)" >&2; exit 1; }
libraries=(build/release/package/libbrimvale-decoder-dev_*.deb build/release/package/libbrimvale-decoder-mingw-w64-dev_*.deb)
for library in "${libraries[@]}"; do
  [ -f "$library" ] || { echo "no $library (scripts/test.sh makes it)" >&2; exit 1; }
done
zip=$(ls build/win32/brimvale-setup-*-win32.zip 2>/dev/null | head -n 1)
[ -n "$zip" ] || { echo "no Windows tools package in build/win32 (scripts/test.sh makes it)" >&2; exit 1; }
cmake -S "$work/src" --preset release -B "$work/release" "${off[@]}" \
  -DPREINST_WIN32_BUILD="$work/win32" >/dev/null
cmake --build "$work/release" -j "$jobs" --target "${native[@]}" brimvale_decoder >/dev/null
cmake -S "$work/src" --preset win32 -B "$work/win32" "${off[@]}" \
  -DHZL_HOST_EXECUTABLE="$work/release/bin/hzl" -DPREINST_HOST_EXECUTABLE="$work/release/bin/preinst" \
  -DPREINST_POSIX_STUB="$work/release/bin/Setup_Brimvale_stub" >/dev/null
# All of it: the zip takes whatever the build installs.
cmake --build "$work/win32" -j "$jobs" >/dev/null
(cd "$work/release" && cpack -G DEB -B "$work/package" >/dev/null)
(cd "$work/win32" && cpack -G ZIP -B "$work/zip" >/dev/null)

same() { cmp "$1" "$2" >/dev/null 2>&1 && echo same || echo "differ ($(cmp "$1" "$2" 2>&1 | head -1))"; }
for program in "${native[@]}"; do
  check "release: $program" same "$(same "build/release/bin/$program" "$work/release/bin/$program")"
done
for program in "${windows[@]}"; do
  check "win32: $program" same "$(same "build/win32/bin/$program" "$work/win32/bin/$program")"
done
for deb in "$package" "${libraries[@]}"; do
  check "package: $(basename "$deb")" same "$(same "$deb" "$work/package/$(basename "$deb")")"
done
# What it carries are the stubs as built: this one's own bytes, not only the same twice.
dpkg-deb -x "$package" "$work/unpacked"
for stub in Setup_Brimvale_stub:release Setup_Brimvale_stub.exe:win32; do
  check "package: ${stub%%:*} is the ${stub#*:} build's" same \
    "$(same "build/${stub#*:}/bin/${stub%%:*}" "$work/unpacked/usr/lib/brimvale-setup/${stub%%:*}")"
done
check "zip: $(basename "$zip")" same "$(same "$zip" "$work/zip/$(basename "$zip")")"
# The zip's programs are the builds' as well: the stubs, and hzl.exe and preinst.exe.
top=$(basename "$zip" .zip)
unzip -q "$zip" -d "$work/unzipped"
for program in stubs/Setup_Brimvale_stub:release stubs/Setup_Brimvale_stub.exe:win32 \
  bin/hzl.exe:win32 bin/preinst.exe:win32; do
  file=${program%%:*}
  check "zip: $file is the ${program#*:} build's" same \
    "$(same "build/${program#*:}/bin/$(basename "$file")" "$work/unzipped/$top/$file")"
done
[ "$failures" -eq 0 ]
