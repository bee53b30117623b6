#!/usr/bin/env bash
# The whole pre-installer run, start to exit, against its peers, at several payload sizes, with the
# output on the disk (a folder under build/) and in memory (tmpfs, /dev/shm). Each peer ends with
# the same files as the pre-installer: the eight entries and Setup.exe expanded from Setup.ex_.
#   copy       cp of the eight files into a folder, then hzl expand Setup.ex_ Setup.exe
#   makeself   archives of the eight files and hzl, stored (--nocomp) and gzip (its default),
#              whose start-up command is ./hzl expand Setup.ex_ Setup.exe
#   7-Zip SFX  7zCon.sfx archives of the same nine files, stored (-mx0) and with 7-Zip's default
#              compression, extracted with -oDIR -y, then DIR/hzl expand (the console module runs
#              nothing after extracting)
# The runs are taken in turns (bench/whole_run.py) and each one's output is checked.
# Usage: bash bench/whole_run.sh [ROUNDS] [SIZES] [FILE SYSTEMS]
#   ROUNDS        rounds of every run in turns, median reported (default 9)
#   SIZES         payload sizes in MiB, comma-separated (default 10,200; the 2 GiB case, 2048,
#                 needs some 14 GB on the disk and 25 minutes for the disk and tmpfs)
#   FILE SYSTEMS  disk, tmpfs or folders to write the output into (say, a mounted xfs),
#                 comma-separated (default disk,tmpfs)
# STUBS=label=STUB,... in the environment adds pre-installers made from other stubs (say, a build
# before a change) to the runs, each as Setup_Brimvale.label. ONLY=key,... picks some of the
# peers (bench/whole_run.py). As root it installs missing Debian packages. Payloads and archives
# are made once in build/bench/whole/ (delete a size's folder there to make it again).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
rounds=${1:-9}
sizes=${2:-10,200}
filesystems=${3:-disk,tmpfs}

packages=(cmake ninja-build g++ makeself p7zip-full python3)
bash scripts/ensure-packages.sh "${packages[@]}"
sfx_module=/usr/lib/p7zip/7zCon.sfx
[ -f "$sfx_module" ] || { echo "no 7-Zip console module at $sfx_module" >&2; exit 1; }

jobs=$(( $(nproc) < 4 ? $(nproc) : 4 ))
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$jobs" >/dev/null
bin=$root/build/bench/bin
# The payload table's rows (names, resources, forms, setup_ex_), as the build read them from
# payload/payload_table.h; whole_run.py reads the same file.
export PAYLOAD_TABLE=$root/build/bench/payload_table.txt
. "$root/tests/support/payload_table.sh"
settings_row=$((${#names[@]} - 1))  # the setup program's settings: the table's last row
settings=${names[$settings_row]}
work=$root/build/bench/whole
mkdir -p "$work"
cd "$work"

# --- Corpora for the text entries and Setup.exe (made once) ---------------------------------
MB=$((1 << 20))
if [ ! -f setup.bin ]; then
  bash "$root/bench/corpora.sh"  # text.bin and binary.bin
  # Setup.exe: a script for /bin/true followed by 3 MB of program bytes, so that its launch ends
  # at once; the same container at every size.
  { printf '#!/bin/true\n'; head -c $((3 * MB)) binary.bin; } >setup.bin.tmp
  "$bin/hzl" compress -f -o "$setup_ex_" setup.bin.tmp
  mv setup.bin.tmp setup.bin
fi

# --- A payload and its archives per size ------------------------------------------------------
# The containers but the setup program's stand for compressed files: random bytes, about as
# incompressible (they are not read by anything but the checksums and the copies). The plain
# texts are the text corpus over and over. Shares of what is left beside the setup container and
# the settings, by row of the table: the product's program 25 %, its help 20 %, the read-me 2 %,
# the licence 1 %, the two libraries 24 % and the rest, 28 % (at 2 GiB: 573 MiB, the largest).
shares=(25 20 2 1 24)
attach() { # STUB OUT SIZE_DIR: the pre-installer, made again when the stub is newer
  [ -f "$2" ] && [ ! "$1" -nt "$2" ] && return 0
  payload_rows "$3/payload"
  "$bin/attach-payload" "$1" "$2" "${table_rows[@]}" >/dev/null
}
texts() { # BYTES: the text corpus repeated, cut at BYTES
  local need=$1
  while [ "$need" -gt 0 ]; do
    head -c "$need" text.bin
    need=$(( need - $(stat -c %s text.bin) ))
  done
}
make_size() { # MIB
  local mib=$1 dir=$work/p$1
  [ -f "$dir/done" ] && return 0
  echo "== making the $mib MiB payload and its archives in $dir" >&2
  rm -rf "$dir" && mkdir -p "$dir/payload"
  local p=$dir/payload
  # The settings list the other entries but the setup container.
  local i k=0 last=
  for i in "${!names[@]}"; do
    [ "$i" -eq "$setup_row" ] || [ "$i" -eq "$settings_row" ] || echo "${names[$i]}"
  done >"$p/$settings"
  cp "$setup_ex_" "$p/$setup_ex_"
  local rest=$(( mib * MB - $(stat -c %s "$setup_ex_") - $(stat -c %s "$p/$settings") ))
  for i in "${!names[@]}"; do
    [ "$i" -eq "$setup_row" ] || [ "$i" -eq "$settings_row" ] && continue
    if [ "$k" -ge "${#shares[@]}" ]; then last=$i; continue; fi
    if [ "${forms[$i]}" = Plain ]; then
      texts $(( rest * shares[k] / 100 )) >"$p/${names[$i]}"
    else
      head -c $(( rest * shares[k] / 100 )) /dev/urandom >"$p/${names[$i]}"
    fi
    k=$((k + 1))
  done
  local used=$(du -cb "$p"/* | tail -1 | cut -f1)
  head -c $(( mib * MB - used )) /dev/urandom >"$p/${names[$last]}"
  # The archives carry hzl beside the eight files, to expand the setup container after extracting.
  local a=$dir/archive
  rm -rf "$a" && mkdir "$a"
  for n in "${names[@]}"; do ln "$p/$n" "$a/$n"; done
  cp "$bin/hzl" "$a/hzl"
  makeself --quiet --nox11 --nocomp "$a" "$dir/makeself_stored.run" Setup_Brimvale \
      ./hzl expand --sync -f "$setup_ex_" Setup.exe >/dev/null
  makeself --quiet --nox11 "$a" "$dir/makeself_gzip.run" Setup_Brimvale \
      ./hzl expand --sync -f "$setup_ex_" Setup.exe >/dev/null
  # At most four threads, like the builds, on a shared machine.
  (cd "$a" && 7z a -bd -mmt4 -mx0 "-sfx$sfx_module" "$dir/7z_stored.run" ./* >/dev/null &&
      7z a -bd -mmt4 "-sfx$sfx_module" "$dir/7z_default.run" ./* >/dev/null)
  chmod +x "$dir/7z_stored.run" "$dir/7z_default.run"
  rm -rf "$a"
  touch "$dir/done"
}

IFS=, read -ra stub_list <<<"${STUBS:-}"
labels=()
for entry in "${stub_list[@]}"; do labels+=("${entry%%=*}"); done
size_dirs=()
IFS=, read -ra size_list <<<"$sizes"
for s in "${size_list[@]}"; do
  make_size "$s"
  size_dirs+=("$work/p$s")
  attach "$bin/Setup_Brimvale_stub" "$work/p$s/Setup_Brimvale" "$work/p$s"
  for entry in "${stub_list[@]}"; do
    attach "${entry#*=}" "$work/p$s/Setup_Brimvale.${entry%%=*}" "$work/p$s"
  done
done

# --- The runs ---------------------------------------------------------------------------------
outs=()
cleanup() { for d in "${outs[@]}"; do rm -rf "$d"; done; }
trap cleanup EXIT
IFS=, read -ra fs_list <<<"$filesystems"
fs_args=()
for f in "${fs_list[@]}"; do
  case "$f" in
    disk) d=$work/out ;;
    tmpfs)
      [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ] && [ -w /dev/shm ] ||
          { echo "no writable tmpfs at /dev/shm: skipped" >&2; continue; }
      d=$(mktemp -d /dev/shm/preinst-whole.XXXXXX) ;;
    *) d=$f/preinst-whole.out ;;
  esac
  mkdir -p "$d"
  outs+=("$d")
  # A folder is named by its file system's type in the tables.
  case "$f" in disk | tmpfs) label=$f ;; *) label="$(stat -f -c %T "$d") in $f" ;; esac
  fs_args+=("$label=$d")
done
PRE_VARIANTS=$(IFS=,; echo "${labels[*]}") python3 "$root/bench/whole_run.py" "$rounds" "$bin/hzl" "$work/setup.bin" \
    "$(IFS=,; echo "${size_dirs[*]}")" "${fs_args[@]}"
echo
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(uname -r)"
