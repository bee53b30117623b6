#!/usr/bin/env bash
# Expand speed of `hzl expand` against the peer decoder (liblhasa's "-lh1-", file to file through
# bench/lhasa_expand), encode speed of `hzl compress`, and the whole pre-installer run against a
# copy plus `hzl expand` and against a makeself archive; prints the tables of bench/README.md.
# Usage: bash bench/run.sh [RUNS]   (installs missing Debian packages when run as root)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
runs=${1:-10}

# --- Packages ---------------------------------------------------------------------------------
packages=(cmake ninja-build g++ libbenchmark-dev liblhasa-dev pkg-config makeself hyperfine python3)
bash scripts/ensure-packages.sh "${packages[@]}"

# --- Build ------------------------------------------------------------------------------------
jobs=$(( $(nproc) < 4 ? $(nproc) : 4 ))
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$jobs" >/dev/null
bin=$PWD/build/bench/bin
work=$PWD/build/bench/run
mkdir -p "$work"
cd "$work"

# --- Corpora (made once; delete build/bench/run to make them again) ---------------------------
MB=$((1 << 20))
if [ ! -f mixed.bin ]; then
  # Text: licences, documentation and C++ headers; binaries: programs from /usr/bin; random bytes.
  find /usr/share/common-licenses /usr/share/doc /usr/include -type f \
      \( -name '*.txt' -o -name '*.h' -o -name 'copyright' -o -name 'README*' \) -size -2M \
      2>/dev/null | LC_ALL=C sort | xargs cat 2>/dev/null | head -c $((8 * MB)) >text.bin || true
  find /usr/bin -type f -size +64k 2>/dev/null | LC_ALL=C sort | xargs cat 2>/dev/null |
      head -c $((8 * MB)) >binary.bin || true
  head -c $((4 * MB)) /dev/urandom >random.bin
  # The mixture: the three, in turns of 512 KB.
  : >mixed.bin
  for k in 0 1 2 3; do
    for c in text binary random; do
      dd if=$c.bin bs=$((512 << 10)) skip=$k count=1 status=none >>mixed.bin
    done
  done
fi
classes=(text binary random mixed)

# Seconds as milliseconds, from hyperfine's CSV (command,mean,stddev,median,user,system,min,max).
median_ms() { awk -F, -v row="$2" 'NR == row + 1 { printf "%.1f", $4 * 1000 }' "$1"; }

# --- Encode speed -----------------------------------------------------------------------------
echo "== encode (hzl compress, default level and -9)"
printf "%-8s %10s %12s %10s %12s %10s\n" class "MB" "-6 MB/s" "-6 ratio" "-9 MB/s" "-9 ratio"
for c in "${classes[@]}"; do
  size=$(stat -c %s $c.bin)
  hyperfine -N -r 3 --export-csv enc.csv \
      "$bin/hzl compress -f -o $c.hzl $c.bin" "$bin/hzl compress -9 -f -o $c.hzl9 $c.bin" >/dev/null 2>&1
  awk -F, -v c=$c -v s="$size" -v a="$(stat -c %s $c.hzl)" -v b="$(stat -c %s $c.hzl9)" \
      'NR == 2 { d = $4 } NR == 3 { n = $4 }
       END { printf "%-8s %10.1f %12.1f %9.1f%% %12.1f %9.1f%%\n", c, s / 1048576,
             s / 1048576 / d, 100 * a / s, s / 1048576 / n, 100 * b / s }' enc.csv
done

# --- Expand speed against the peer ------------------------------------------------------------
# hzl and the peer run in turns (bench/interleaved.py), so that a changing load on a shared machine
# hits both alike. The output goes first to a folder in memory (tmpfs) where there is one: the page
# cache, as the decoders see it. Then to the work folder on the disk, where both sides also wait for
# the flush of the output to the disk (some 10 to 20 ms a run).
echo
if [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ] && [ -w /dev/shm ]; then
  memory=$(mktemp -d /dev/shm/preinst-bench.XXXXXX)
  echo "== expand, file to file, output in memory (tmpfs); the peer is liblhasa's -lh1- decoder"
  OUTDIR=$memory python3 "$root/bench/interleaved.py" "$runs" "$bin/hzl"
  rm -rf "$memory"
  echo
fi
echo "== expand, file to file, output on the disk"
OUTDIR=$work python3 "$root/bench/interleaved.py" "$runs" "$bin/hzl"

# --- The whole run ----------------------------------------------------------------------------
# Eight entries of some 12 MB: the largest about 4 MB, "Setup.ex_" expanding to about 1.5 MB (a
# script for /bin/true behind which lie program bytes, so that its launch ends at once).
echo
echo "== whole run (median of $runs runs)"
payload=$work/payload
rm -rf "$payload" && mkdir -p "$payload"
cp random.hzl "$payload/brimvale.ex_"
cp text.hzl "$payload/brimvale.ch_"
head -c $((512 << 10)) text.bin >"$payload/Liesmich.txt"
tail -c $((300 << 10)) text.bin >"$payload/Vertrag.txt"
head -c $((3 * MB)) binary.bin >eztw32.bin && "$bin/hzl" compress -f -o "$payload/eztw32.DL_" eztw32.bin
cp mixed.hzl "$payload/gdiplus.dl_"
{ printf '#!/bin/true\n'; tail -c $((3 * MB / 2)) binary.bin; } >setup.bin
"$bin/hzl" compress -f -o "$payload/Setup.ex_" setup.bin
printf 'brimvale.ex_\nbrimvale.ch_\nLiesmich.txt\nVertrag.txt\neztw32.DL_\ngdiplus.dl_\n' \
    >"$payload/Setup.lst"
"$bin/attach-payload" "$bin/Setup_Brimvale_stub" Setup_Brimvale \
    TEST1="$payload/brimvale.ex_" TEST2="$payload/brimvale.ch_" TEST3="$payload/Liesmich.txt" \
    TEST4="$payload/Vertrag.txt" TEST5="$payload/eztw32.DL_" TEST6="$payload/gdiplus.dl_" \
    TEST7="$payload/Setup.ex_" TEST8="$payload/Setup.lst" >/dev/null
cp "$bin/hzl" "$payload/hzl"
rm -f Setup_makeself.run
makeself --quiet --nox11 "$payload" Setup_makeself.run Setup_Brimvale \
    ./hzl expand -f --sync Setup.ex_ Setup.exe >/dev/null 2>&1
rm "$payload/hzl"
mkdir -p tmp copy sfx
total=$(du -cb "$payload"/* | tail -1 | cut -f1)
TMPDIR=$work/tmp ./Setup_Brimvale
cmp -s tmp/Inst-Setup_Brimvale/Setup.exe setup.bin || { echo "pre-installer: Setup.exe differs" >&2; exit 1; }
hyperfine -w 2 -r "$runs" --export-csv run.csv \
    "TMPDIR=$work/tmp ./Setup_Brimvale" \
    "cp $payload/* copy/ && $bin/hzl expand -f --sync copy/Setup.ex_ copy/Setup.exe" \
    "./Setup_makeself.run --quiet --noprogress --nox11 --nodiskspace --target sfx" >/dev/null 2>&1
pre=$(median_ms run.csv 1)
copy=$(median_ms run.csv 2)
sfx=$(median_ms run.csv 3)
awk -v t="$total" -v pre="$pre" -v copy="$copy" -v sfx="$sfx" 'BEGIN {
    printf "payload %.1f MB in 8 entries\n", t / 1048576
    printf "%-44s %8.1f ms\n", "Setup_Brimvale, start to exit", pre
    printf "%-44s %8.1f ms   pre-installer / this = %.2f\n", "cp of the 8 files + hzl expand Setup.ex_",
           copy, pre / copy
    printf "%-44s %8.1f ms   pre-installer / this = %.2f\n", "makeself archive (gzip) + hzl expand", sfx,
           pre / sfx }'
echo
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
