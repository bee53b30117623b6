#!/usr/bin/env bash
# The benchmark corpora, made once in the current folder (delete them to make them again), for
# run.sh, whole_run.sh and encode_vs_jlha.py alike:
#   text.bin    8 MB of licences, documentation and C++ headers
#   binary.bin  8 MB of programs from /usr/bin
#   random.bin  4 MB from /dev/urandom
#   mixed.bin   the three in turns of 512 KB (6 MB)
#   text64.bin  64 MB of the same files as text.bin, only with --large-text
# Usage: corpora.sh [--large-text]
set -euo pipefail
MB=$((1 << 20))
text_files() {
  find /usr/share/common-licenses /usr/share/doc /usr/include -type f \
      \( -name '*.txt' -o -name '*.h' -o -name 'copyright' -o -name 'README*' \) -size -2M \
      2>/dev/null | LC_ALL=C sort | xargs cat 2>/dev/null || true
}
[ -f text.bin ] || { text_files | head -c $((8 * MB)) >text.bin || true; }
[ -f binary.bin ] || {
  find /usr/bin -type f -size +64k 2>/dev/null | LC_ALL=C sort | xargs cat 2>/dev/null |
      head -c $((8 * MB)) >binary.bin || true
}
[ -f random.bin ] || head -c $((4 * MB)) /dev/urandom >random.bin
if [ ! -f mixed.bin ]; then
  : >mixed.bin.tmp
  for k in 0 1 2 3; do
    for c in text binary random; do
      dd if=$c.bin bs=$((512 << 10)) skip=$k count=1 status=none >>mixed.bin.tmp
    done
  done
  mv mixed.bin.tmp mixed.bin
fi
if [ "${1:-}" = --large-text ] && [ ! -f text64.bin ]; then
  text_files | head -c $((64 * MB)) >text64.bin || true
fi
