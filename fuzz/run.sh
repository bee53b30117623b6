#!/usr/bin/env bash
# Runs every fuzz target for a bounded time and fails on any finding. A finding (crash, broken
# property, leak, hang, memory blow-up) is copied into fuzz/regressions/<target>/, where the test
# suite replays it from then on: commit it together with the fix.
#
# Usage: fuzz/run.sh BIN_DIR   (the fuzz preset's build/fuzz/bin)
# FUZZ_SCALE=N multiplies every target's time (default 1; the run takes about 80 s in all).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:?usage: fuzz/run.sh BIN_DIR}
scale=${FUZZ_SCALE:-1}

# target and seconds; together at least a minute.
targets=(lzh_decode:30 container:20 payload_reader:15 preinst:15)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# File-level targets write a temporary file per run: keep them in memory when we can.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  scratch=$(mktemp -d /dev/shm/preinst-fuzz.XXXXXX)
  trap 'rm -rf "$work" "$scratch"' EXIT
else
  scratch=$work/tmp
  mkdir -p "$scratch"
fi

failed=0
for entry in "${targets[@]}"; do
  target=${entry%%:*}
  seconds=$((${entry##*:} * scale))
  exe=$bin/fuzz_$target
  [ -x "$exe" ] || { echo "fuzz: $exe is missing" >&2; exit 1; }
  mkdir -p "$work/$target/corpus" "$work/$target/artifacts"
  log=$work/$target/log
  seeds=("$here/corpus/$target")
  [ -d "$here/regressions/$target" ] && seeds+=("$here/regressions/$target")
  start=$(date +%s)
  status=0
  # New inputs go into the scratch corpus only; the committed seeds are read, never written.
  TMPDIR=$scratch timeout --kill-after=10 $((seconds + 120)) "$exe" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$work/$target/artifacts/" \
    "$work/$target/corpus" "${seeds[@]}" >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cover=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -1 || true)
  echo "fuzz $target: ${runs:-?} runs in $(($(date +%s) - start)) s, ${cover:-no coverage line}, exit $status"
  findings=("$work/$target/artifacts/"*)
  if [ "$status" -ne 0 ] || [ -e "${findings[0]}" ]; then
    failed=1
    tail -n 40 "$log" >&2
    mkdir -p "$here/regressions/$target"
    for f in "${findings[@]}"; do
      [ -e "$f" ] || continue
      cp "$f" "$here/regressions/$target/"
      echo "fuzz $target: finding saved as fuzz/regressions/$target/$(basename "$f")" >&2
    done
  fi
done
exit $failed
