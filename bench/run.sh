#!/usr/bin/env bash
# Expand speed of `hzl expand` against the peer decoder (liblhasa's "-lh1-", file to file through
# bench/lhasa_expand), encode speed of `hzl compress`, its sizes and speeds against jLHA's "-lh1-"
# encoder (bench/encode_vs_jlha.py), and the whole pre-installer run against its peers
# (bench/whole_run.sh); prints the tables of bench/README.md.
# Usage: bash bench/run.sh [RUNS]   (installs missing Debian packages when run as root)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
runs=${1:-10}

# --- Packages ---------------------------------------------------------------------------------
packages=(cmake ninja-build g++ libbenchmark-dev liblhasa-dev pkg-config makeself hyperfine python3
          jlha-utils default-jdk-headless)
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
bash "$root/bench/corpora.sh"
classes=(text binary random mixed)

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

# --- Encode against jLHA ----------------------------------------------------------------------
# Sizes and times against the "-lh1-" encoder of jlha-utils' library, stream to stream, over these
# corpora, a 64 MB text and the inputs of the encoder's round-trip table (some 3 minutes).
echo
python3 "$root/bench/encode_vs_jlha.py" "$bin/hzl"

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
# bench/whole_run.sh: the pre-installer against a copy plus hzl expand, makeself and 7-Zip's
# self-extractor, output on the disk and in memory. WHOLE_RUN_SIZES chooses the payloads (MiB,
# comma-separated; default 10,200; 2048 takes some 20 minutes more).
echo
bash "$root/bench/whole_run.sh" "$runs" "${WHOLE_RUN_SIZES:-10,200}"

# --- make against cp --------------------------------------------------------------------------
# bench/make_vs_cp.py: preinst make and cp of the bytes it wrote, in turns, with make's peak memory;
# both stubs (the Windows one where the win32 preset is built), a payload in plain entries and one
# in containers. MAKE_SIZES chooses the payloads (MB, comma-separated; default 10,300).
echo
PREINST_BIN=$bin python3 "$root/bench/make_vs_cp.py" "$runs" "${MAKE_SIZES:-10,300}"
echo
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
