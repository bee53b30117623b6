#!/usr/bin/env bash
# Runs the native test programs (every *_tests suite and every fuzz replayer over its seeds and
# findings) under valgrind's memcheck and fails on any error or definite leak.
# Usage: scripts/memcheck.sh BIN_DIR   (the release build's build/release/bin)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:?usage: scripts/memcheck.sh BIN_DIR}
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# Some programs replace operator new to count or fail allocations: valgrind must leave their own
# replacements alone (it still sees the malloc underneath).
memcheck=(valgrind -q --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite
          --soname-synonyms=somalloc=nouserintercepts)
run() {
  local start=$SECONDS
  if ! "${memcheck[@]}" "$@" > "$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "memcheck: $(basename "$1") failed" >&2
    exit 1
  fi
  echo "memcheck $(basename "$1"): clean in $((SECONDS - start)) s"
}
found=0
for suite in "$bin"/*_tests; do
  run "$suite" --gtest_brief=1
  found=$((found + 1))
done
for replay in "$bin"/replay_*; do
  target=${replay##*/replay_}
  run "$replay" "$here/fuzz/corpus/$target" "$here/fuzz/regressions/$target"
  found=$((found + 1))
done
[ "$found" -gt 0 ] || { echo "memcheck: no test programs in $bin" >&2; exit 1; }
