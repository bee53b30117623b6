#!/usr/bin/env bash
# Installs what the tests need (Debian packages; run as root), builds every preset and runs every
# test. This is the project's one test command; CI runs exactly this.
set -euo pipefail
cd "$(dirname "$0")/.."

# --- Packages ---------------------------------------------------------------------------------
packages=(cmake ninja-build g++ libgtest-dev googletest clang-format libbenchmark-dev liblhasa-dev pkgconf)
# hzl's tests: seeded data (openssl), a terminal (script, in bsdutils), another user (setpriv, in
# util-linux), what reaches the disk (strace), the manual pages (man-db), the Debian package
# (dpkg-dev: cpack asks dpkg-shlibdeps for the dependencies).
packages+=(openssl bsdutils util-linux strace man-db dpkg-dev)
# The Debian package's own check: lintian, Debian's checker of packages against its policy.
packages+=(lintian)
# The Windows tools package: its manual pages rendered as text (groff, in groff-base), and the
# zip unpacked by its test (unzip).
packages+=(groff-base unzip)
# The Windows build: the i686 cross compiler, windres, and wine (32-bit) to run what it makes.
packages+=(g++-mingw-w64-i686 mingw-w64-tools wine wine32:i386 file)
# The Windows programs' checks: an independent PE reader (headers, imports, resources),
# Authenticode signing and its throwaway certificate, and a static busybox to run the POSIX stub
# in an otherwise empty root.
packages+=(python3-pefile osslsigncode openssl busybox-static)
# One more reader of the made programs' resource section beside pefile, objdump and windres:
# 7-Zip (7zz), which lists and extracts resources and shows the version (win32_pe_readers).
packages+=(7zip)
# Fuzzing: clang with libFuzzer and the sanitizer run-times; valgrind for the memcheck run.
packages+=(clang libclang-rt-14-dev valgrind)
# Names outside the ANSI code page under wine, which takes a process's code page from the Unix
# locale: the locales of 1252, 1251 and 932 (tests/win32/unicode_wine_test.sh).
packages+=(locales)
bash scripts/ensure-packages.sh "${packages[@]}"
for locale in de_DE ru_RU ja_JP; do
  locale -a | grep -qix "$locale.utf-\?8" || localedef -i "$locale" -f UTF-8 "$locale.UTF-8"
done

jobs=$(( $(nproc) < 4 ? $(nproc) : 4 ))  # the machine is shared

# --- Formatting -------------------------------------------------------------------------------
echo "== clang-format"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

# --- Native builds and tests ------------------------------------------------------------------
# Without the Windows stub, which is built below: the native tests never take an earlier run's.
for preset in release asan; do
  echo "== $preset: build"
  cmake --preset "$preset" -DPREINST_WIN32_STUB= -DPREINST_WIN32_BUILD= >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "== $preset: test"
  ctest --preset "$preset" -j "$jobs"
done

# --- The benchmarks: built (not run), so that they cannot break unseen --------------------------
echo "== bench: build"
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$jobs"

# --- The README's demo command after a publisher's PAYLOAD_DIR (a copy of the sources; seconds) ---
echo "== demo workflow"
bash scripts/check-demo-workflow.sh build/release "$jobs"

# --- Windows build, tests under wine ----------------------------------------------------------
echo "== win32: build"
# hzl for the build machine, which makes the demo payload's containers, is the release build's;
# so is the POSIX stub that the Windows tools package carries beside this build's.
cmake --preset win32 -DHZL_HOST_EXECUTABLE="$PWD/build/release/bin/hzl" \
  -DPREINST_POSIX_STUB="$PWD/build/release/bin/Setup_Brimvale_stub" >/dev/null
cmake --build --preset win32 -j "$jobs"
echo "== win32: test (wine)"
ctest --preset win32 -j "$jobs"

# --- The Debian packages, installed into a scratch root and used from there ----------------------
# The release build packs the tools with the win32 build's stub, and the decoder library of each
# build; the installed tools then make both kinds of pre-installer from eight files and run them,
# the Windows one under wine, and a setup program built against each installed library expands
# their containers.
echo "== package"
cmake --preset release -DPREINST_WIN32_BUILD="$PWD/build/win32" >/dev/null
rm -rf build/release/package
(cd build/release && cpack -G DEB -B "$PWD/package" >/dev/null)
PAYLOAD_TABLE=build/release/payload_table.txt \
  bash tests/tools/hzl_package_test.sh deb build/release/package \
    build/release/bin/demo_setup build/win32/bin/demo_setup.exe >build/release/package/test.log ||
  { cat build/release/package/test.log; exit 1; }
echo "package: $(cd build/release/package && echo *.deb) installed and used: $(grep -c '^ok' build/release/package/test.log) checks passed"
# Debian's policy: lintian's report is empty, the notes of its info, pedantic and experimental
# tags (lintian -I -E --pedantic) included. An override a package carries, each with its reason,
# silences its tag.
rc=0
lintian --fail-on error,warning,info,pedantic --display-info --display-experimental --pedantic \
  build/release/package/*.deb >build/release/package/lintian.log 2>&1 || rc=$?
if [ $rc -ne 0 ] || grep -q '^[EWIPX]: ' build/release/package/lintian.log; then
  cat build/release/package/lintian.log
  echo "package: lintian's report is not empty (exit code $rc)" >&2
  exit 1
fi
echo "package: lintian: an empty report on $(cd build/release/package && echo *.deb)"

# --- The Windows tools package: the zip of the win32 build, used under wine with nothing else ------
# Unpacked into a scratch folder, its hzl.exe and preinst.exe make a pre-installer from its
# Windows stub and eight files in a folder of German and Russian letters, which then runs.
echo "== windows zip"
rm -f build/win32/brimvale-setup-*-win32.zip
cpack --preset win32 >/dev/null
PAYLOAD_TABLE=build/win32/payload_table.txt \
  bash tests/win32/windows_zip_test.sh build/win32/brimvale-setup-*-win32.zip \
    build/win32/bin/demo_setup.exe build/win32/bin/crt_reference.exe >build/win32/windows_zip_test.log ||
  { cat build/win32/windows_zip_test.log; exit 1; }
echo "windows zip: $(basename build/win32/brimvale-setup-*-win32.zip) unpacked and used: $(grep -c '^ok' build/win32/windows_zip_test.log) checks passed"

# --- Reproducible: the shipped programs and the packages built again elsewhere, byte for byte ------
echo "== reproducible"
bash scripts/check-reproducible.sh "$jobs"

# --- The native test programs under valgrind's memcheck (about a minute) --------------------------
echo "== memcheck"
bash scripts/memcheck.sh build/release/bin

# --- Fuzzing (clang's libFuzzer; about a minute) -------------------------------------------------
echo "== fuzz: build"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
echo "== fuzz: run"
bash fuzz/run.sh build/fuzz/bin

echo "== all tests passed"
