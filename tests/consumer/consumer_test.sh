#!/usr/bin/env bash
# The decoder library as a publisher's setup program gets it: installed alone (component
# library) into a scratch prefix, a project of its own (tests/consumer) configured with
# find_package and built against nothing but the installed files, the C example built again with
# pkg-config; then every container of the demo payload expanded by each entry point of the C API
# and by the C++ API, compared with `hzl expand`, and damaged containers reported with their codes.
#
#   consumer_test.sh native BUILD SOURCE HZL PAYLOAD_DIR
#   consumer_test.sh win32  BUILD SOURCE HZL PAYLOAD_DIR WINE_RUN WINE_PREFIX
# HZL is a native hzl (the reference); PAYLOAD_DIR a folder of the payload's eight files (the
# build's demo payload); PAYLOAD_TABLE (set by ctest) its rows. BUILD given as --prefix=PREFIX
# takes the library installed there already (the Debian packages') instead of installing it.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/check.sh"
. "$here/../support/payload_table.sh"
. "$here/../tools/hzl_helpers.sh"
kind=$1 build=$2 source=$3 hzl=$4 payload=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Natively the libraries' folder is the architecture's own on a multiarch system, as the build
# knows it.
libdir=lib
if [ "$kind" = native ] && multiarch=$(cc -print-multiarch 2>/dev/null) && [ -n "$multiarch" ]; then
  libdir=lib/$multiarch
fi

if [ "${build#--prefix=}" != "$build" ]; then
  prefix=${build#--prefix=}
else
  # --- Installed alone --------------------------------------------------------------------------
  prefix=$work/prefix
  cmake --install "$build" --prefix "$prefix" --component library >"$work/install.log" 2>&1
  check "cmake --install --component library" 0 $?
  installed=$(cd "$prefix" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')
  expected=(include/brimvale/hzl.h include/brimvale/hzl_config.h
    include/brimvale/decompress/compress.h include/brimvale/decompress/container.h
    include/brimvale/decompress/lzh.h include/brimvale/decompress/model.h
    include/brimvale/platform/files.h "$libdir/libbrimvale-decoder.a"
    "$libdir/cmake/BrimvaleDecoder/BrimvaleDecoderConfig.cmake"
    "$libdir/cmake/BrimvaleDecoder/BrimvaleDecoderConfigVersion.cmake"
    "$libdir/pkgconfig/brimvale-decoder.pc")
  if [ "$kind" = win32 ]; then
    expected+=(bin/brimvale-hzl.dll lib/libbrimvale-hzl.dll.a lib/brimvale-hzl.lib
      lib/pkgconfig/brimvale-hzl.pc share/doc/brimvale-setup/library.md examples/expand.c
      examples/expand_w.c)
  else
    # Its own documents, as its Debian package has them.
    expected+=(share/doc/libbrimvale-decoder-dev/library.md
      share/doc/libbrimvale-decoder-dev/copyright share/doc/libbrimvale-decoder-dev/changelog.gz
      share/doc/libbrimvale-decoder-dev/examples/expand.c
      share/doc/libbrimvale-decoder-dev/examples/expand_w.c)
  fi
  check "the installed files (the library's, no others)" \
    "$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort | tr '\n' ' ')" "$installed"
fi

# --- A project of the publisher's own, and pkg-config -------------------------------------------
configure=(cmake -S "$source/tests/consumer" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release
  -DBRIMVALE_EXAMPLES_DIR="$source/examples/library")
if [ "$kind" = win32 ]; then
  wine_run=$6 wine_prefix=$7
  # The toolchain looks for packages under the cross compiler's root only: the package is named.
  configure+=(-DCMAKE_TOOLCHAIN_FILE="$source/cmake/toolchain-mingw-i686.cmake"
    -DBrimvaleDecoder_DIR="$prefix/$libdir/cmake/BrimvaleDecoder")
  cc=(i686-w64-mingw32-gcc-posix -static)
  exe=.exe
  run() { bash "$wine_run" "$wine_prefix" "$@"; }
else
  configure+=(-DCMAKE_PREFIX_PATH="$prefix")
  cc=(cc)
  exe=
  run() { "$@"; }
fi
"${configure[@]}" >"$work/configure.log" 2>&1
check "the consumer project configures (find_package)" 0 $?
cmake --build "$work/build" >"$work/build.log" 2>&1
rc=$?
check "the consumer project builds" 0 $rc
[ $rc -eq 0 ] || sed 's/^/    build: /' "$work/build.log" | tail -30
# No header of the tree on any compile line: only the installed ones.
check "no include folder of the source tree on a compile line" "" \
  "$(ninja -C "$work/build" -t commands | grep -E -o -- "(-I|-isystem) *$source[^ ]*" | sort -u)"
export PKG_CONFIG_LIBDIR=$prefix/$libdir/pkgconfig PKG_CONFIG_PATH=
# shellcheck disable=SC2046
"${cc[@]}" "$source/examples/library/expand.c" -o "$work/expand_pc$exe" \
  $(pkg-config --cflags --libs brimvale-decoder) 2>"$work/pc.log"
check "cc expand.c \$(pkg-config --cflags --libs brimvale-decoder)" 0 $?
if [ "$kind" = win32 ]; then
  # shellcheck disable=SC2046
  "${cc[@]}" "$here/c_consumer.c" -o "$work/build/c_consumer_pc_dll$exe" \
    $(pkg-config --cflags --libs brimvale-hzl) 2>>"$work/pc.log"
  check "cc c_consumer.c \$(pkg-config --cflags --libs brimvale-hzl)" 0 $?
  # A program linked against the DLL finds it beside itself.
  cp "$prefix/bin/brimvale-hzl.dll" "$work/build/"
  dlls=$(i686-w64-mingw32-objdump -p "$prefix/bin/brimvale-hzl.dll" | sed -n 's/^\tDLL Name: //p' | tr 'A-Z' 'a-z' | LC_ALL=C sort | tr '\n' ' ')
  check "brimvale-hzl.dll needs only the system's DLLs" "kernel32.dll msvcrt.dll " "$dlls"
fi
[ -s "$work/pc.log" ] && sed 's/^/    cc: /' "$work/pc.log"

# --- Every container of the payload --------------------------------------------------------------
# The programs run in the work folder, on names relative to it (the same under wine).
cd "$work" || exit 1
c=$work/build/c_consumer$exe
cxx=$work/build/cxx_consumer$exe
programs=("$c")
[ "$kind" = win32 ] && programs+=("$work/build/c_consumer_dll$exe" "$work/build/c_consumer_pc_dll$exe")
containers=()
for i in "${!names[@]}"; do
  [ "${forms[$i]}" = Plain ] && continue
  name=${names[$i]}
  containers+=("$name")
  cp "$payload/$name" "$work/$name"
  "$hzl" expand -f -o "$work/$name.expected" "$payload/$name" || check "hzl expand $name" 0 $?
done
check "the payload has containers" yes "$([ ${#containers[@]} -ge 4 ] && echo yes)"
for name in "${containers[@]}"; do
  size=$(stat -c %s "$name.expected")
  for program in "${programs[@]}"; do
    label="$(basename "$program" $exe) $name"
    for mode in file wide stream; do
      rm -f out
      run "$program" "$mode" "$name" out >"$work/run.log" 2>&1
      check "$label: $mode: 0" 0 $?
      cmp -s out "$name.expected"; check "$label: $mode gives what hzl expand gives" 0 $?
    done
    for mode in check wide-check memory; do
      run "$program" "$mode" "$name" >"$work/run.log" 2>&1
      check "$label: $mode: 0" 0 $?
    done
    run "$program" stream "$name" - >"$work/run.log" 2>&1; check "$label: stream, no writer: 0" 0 $?
    check "$label: the info" "declared $size produced $size stream_end $(stat -c %s "$name") input_end $(stat -c %s "$name")" \
      "$(run "$program" memory "$name" | head -1 | tr -d '\r')"
  done
  rm -f out
  run "$cxx" check "$name" out >/dev/null 2>&1; check "cxx_consumer $name: DecodeContainer" 0 $?
  cmp -s out "$name.expected"; check "cxx_consumer $name: the same bytes" 0 $?
  rm -f out
  run "$cxx" decompress "$name" out >/dev/null 2>&1; check "cxx_consumer $name: DecompressFile" 0 $?
  cmp -s out "$name.expected"; check "cxx_consumer $name: DecompressFile's bytes" 0 $?
  for example in "$work/build/expand_example$exe" "$work/expand_pc$exe"; do
    rm -f out
    run "$example" "$name" out >/dev/null 2>&1; check "$(basename "$example") $name" 0 $?
    cmp -s out "$name.expected"; check "$(basename "$example") $name: the same bytes" 0 $?
  done
done

# --- Damage, each with its own code -------------------------------------------------------------
setup=${names[$setup_row]}
head -c -1 "$setup" >cut.ex_
{ cat "$setup"; printf '\0\0\0'; } >appended.ex_
printf 'MZ\x90\0\3\0\0\0\4\0' >notacontainer.ex_
printf '!HZL\1\0' >short.ex_
{ printf '!HZL\xff\xff\xff\xff'; head -c 64 /dev/zero; } >negative.ex_
# A run of 100 bytes is a literal and two long matches; declared as 50 the first match crosses.
head -c 100 /dev/zero | tr '\0' a >run.txt
"$hzl" compress -f -o crosses.ex_ run.txt
printf '\x32' | dd of=crosses.ex_ bs=1 seek=4 conv=notrunc status=none
# Each with its code and the words of the C++ API's DescribeDamage.
damaged=(short.ex_ 16 "too short for a container: 6 bytes*"
  notacontainer.ex_ 17 "not a container*"
  negative.ex_ 18 "damaged: *negative length (-1)"
  cut.ex_ 19 "*past the end of the file at offset $(stat -c %s cut.ex_),*"
  appended.ex_ 20 "*ends at offset $(($(stat -c %s appended.ex_) - 3)), more than 2 bytes before the end*"
  crosses.ex_ 21 "*the last match ends at byte 61, beyond the declared length of 50 bytes*")
for ((k = 0; k < ${#damaged[@]}; k += 3)); do
  name=${damaged[k]} code=${damaged[k + 1]} words=${damaged[k + 2]}
  for program in "${programs[@]}"; do
    label="$(basename "$program" $exe) $name"
    for mode in file wide stream; do
      rm -f out
      run "$program" "$mode" "$name" out >"$work/run.log" 2>&1
      check "$label: $mode: $code" "$code" $?
      check "$label: $mode leaves no output" no "$([ -e out ] && echo yes || echo no)"
    done
    for mode in check wide-check memory; do
      run "$program" "$mode" "$name" >"$work/run.log" 2>&1
      check "$label: $mode: $code" "$code" $?
    done
  done
  run "$cxx" check "$name" out >"$work/run.log" 2>&1; check "cxx_consumer $name: damaged" 1 $?
  check_like "cxx_consumer $name: DescribeDamage" "$words" "$(tr -d '\r' <"$work/run.log")"
  run "$work/build/expand_example$exe" "$name" out >"$work/run.log" 2>&1
  check "expand_example $name: exit 1" 1 $?
  check_text=$(run "$c" texts | tr -d '\r' | sed -n "s/^$code //p")
  check "expand_example $name: the code's text" "$name: $check_text (code $code)" "$(tr -d '\r' <"$work/run.log")"
done

# --- Files that cannot be used, null arguments, the texts ---------------------------------------
run "$c" file missing.ex_ out >/dev/null 2>&1; check "a missing input: 3" 3 $?
run "$c" check missing.ex_ >/dev/null 2>&1; check "a missing input, check: 3" 3 $?
run "$c" file "$setup" no-folder/out >/dev/null 2>&1; check "an output in a missing folder: 4" 4 $?
mkdir -p a-folder
run "$c" file "$setup" a-folder >/dev/null 2>&1; check "a folder as the output: 4" 4 $?
check "a folder as the output stays" yes "$([ -d a-folder ] && echo yes)"
cp "$setup" same.ex_
run "$c" file same.ex_ same.ex_ >/dev/null 2>&1; check "the input as its own output: 4" 4 $?
cmp -s same.ex_ "$setup"; check "the input as its own output stays whole" 0 $?
run "$c" null x >/dev/null 2>&1; check "null arguments: 1" 1 $?
texts=$(run "$c" texts | tr -d '\r')
check "no code without its text" "" "$(sed -n 's/^\(0\|[1-8]\|1[6-9]\|2[01]\) unknown error$/&/p' <<<"$texts")"
check "numbers that are no code: unknown error" "-1 9 10 11 12 13 14 15 22 " \
  "$(sed -n 's/^\(-\?[0-9]*\) unknown error$/\1/p' <<<"$texts" | tr '\n' ' ')"
check "every code's text its own" 15 "$(grep -v 'unknown error\|^version' <<<"$texts" | cut -d' ' -f2- | sort -u | wc -l)"
check "the version" "version $(sed -n 's/^project(brimvale_setup VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")" \
  "$(grep '^version' <<<"$texts")"
if [ "$kind" = native ]; then
  # Names outside ASCII through both forms of paths.
  cp "$setup" "Setup-Jürgen-山田.ex_"
  LC_ALL=C.UTF-8 run "$c" wide "Setup-Jürgen-山田.ex_" "out-Дмитрий" >/dev/null 2>&1
  check "wide paths outside ASCII: 0" 0 $?
  cmp -s "out-Дмитрий" "$setup.expected"; check "wide paths outside ASCII: the same bytes" 0 $?
  run "$c" file "Setup-Jürgen-山田.ex_" "out-Jürgen" >/dev/null 2>&1
  check "UTF-8 paths outside ASCII: 0" 0 $?
  cmp -s "out-Jürgen" "$setup.expected"; check "UTF-8 paths outside ASCII: the same bytes" 0 $?
fi
if [ "$kind" = win32 ]; then
  # The wide example on a name of three scripts, on a German Windows (code page 1252), where a
  # narrow argv could not spell its Chinese and Russian letters.
  cp "$setup" "Setup-Jürgen-山田.ex_"
  LC_ALL=de_DE.UTF-8 run "$work/build/expand_w_example$exe" "Setup-Jürgen-山田.ex_" "out-Дмитрий" \
    >"$work/run.log" 2>&1
  check "expand_w_example: a name outside the code page" 0 $?
  cmp -s "out-Дмитрий" "$setup.expected"; check "expand_w_example: the same bytes" 0 $?
  run "$work/build/expand_w_example$exe" cut.ex_ out >"$work/run.log" 2>&1
  check "expand_w_example: damaged: exit 1" 1 $?
  check "expand_w_example: the code's text" "cut.ex_: $(run "$c" texts | tr -d '\r' | sed -n 's/^19 //p') (code 19)" \
    "$(tr -d '\r' <"$work/run.log")"
  # The DLL loaded by name, every function looked up undecorated and called through WINAPI.
  cp "$prefix/bin/brimvale-hzl.dll" "$work/"
  run "$work/build/dll_probe$exe" brimvale-hzl.dll "$setup" probe.out cut.ex_ >"$work/probe.log" 2>&1
  rc=$?
  check "dll_probe: LoadLibrary, GetProcAddress, WINAPI calls" 0 $rc
  [ $rc -eq 0 ] || sed 's/^/    probe: /' "$work/probe.log"
  cmp -s probe.out "$setup.expected"; check "dll_probe: the expansion" 0 $?
fi
[ "$failures" -eq 0 ]
