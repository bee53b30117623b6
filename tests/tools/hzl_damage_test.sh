#!/usr/bin/env bash
# hzl against damaged containers: every whole container passes (the examples, the interop set,
# every output of the encoder), every cut and every other sign of damage fails test and expand,
# --no-check expands as the library does, and how many single-bit flips are found.
# Runs on the native hzl and on hzl.exe under wine (whose runner turns CR LF into LF on standard
# output: the outputs compared here are files).
# Usage: hzl_damage_test.sh HZL [INTEROP_DIR]
set -u
hzl=$1
interop=${2:-}
case $hzl in */*) hzl=$(cd "$(dirname "$hzl")" && pwd)/$(basename "$hzl") ;; esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
here=$(dirname "${BASH_SOURCE[0]}")
. "$here/../support/check.sh"
. "$here/hzl_helpers.sh"
size() { stat -c %s "$1"; }

# Runs hzl test on every file given and counts how many it found whole and how many damaged.
# Sets $whole and $damaged; every file must be one or the other. In the folder of the first, by
# their names alone: a Windows command line holds no more than 32767 characters.
test_all() {
  local folder
  folder=$(dirname "$1")
  (cd "$folder" && "$hzl" test "${@##*/}") >"$work/test.out" 2>"$work/test.err"
  whole=$(grep -c ': [0-9]* bytes$' "$work/test.out")
  damaged=$(grep -c ': damaged' "$work/test.err")
}

# --- Inputs and their containers ------------------------------------------------------------
: >"$work/empty"
printf 'x' >"$work/one"
# Prose that stays the same from run to run: a licence text every Debian system carries.
text_source=/usr/share/common-licenses/GPL-3
[ -f "$text_source" ] || text_source=$here/../../README.md
cat "$text_source" >"$work/text"
head -c 150000 "$BASH" >"$work/binary"
seeded_bytes 100000 random >"$work/random"
yes 'abcdefg' | head -c 100000 >"$work/periodic"
kinds=(empty one text binary random periodic)

# --- Whole containers pass ------------------------------------------------------------------
printf '!HZL\x01\x00\x00\x00\x00' >"$work/t.hzl"
printf '!HZL\x05\x00\x00\x00\x8e\x00\x00' >"$work/spaces.hzl"
cp "$abc_container" "$work/abc.hzl"
printf '!HZL\x00\x00\x00\x00' >"$work/nothing.hzl"
while read -r name expected; do
  out=$("$hzl" expand -c "$work/$name"); check "example $name expands" 0 $?
  check "example $name output" "${expected//_/ }" "$out"
done <<'EOF'
t.hzl t
spaces.hzl _____
abc.hzl abcabcabcabc
nothing.hzl
EOF
test_all "$work/t.hzl" "$work/spaces.hzl" "$work/abc.hzl" "$work/nothing.hzl"
check "the examples are whole" "4 0" "$whole $damaged"

made=()
for kind in "${kinds[@]}"; do
  for level in 1 2 3 4 5 6 7 8 9; do
    "$hzl" compress -$level -o "$work/$kind.$level.hzl" "$work/$kind" || exit 1
    made+=("$work/$kind.$level.hzl")
  done
done
test_all "${made[@]}"
check "every container of the encoder is whole (levels 1-9, ${#kinds[@]} kinds)" "${#made[@]} 0" "$whole $damaged"
for kind in "${kinds[@]}"; do
  for level in 1 9; do
    "$hzl" expand -f "$work/$kind.$level.hzl" "$work/expanded"
    cmp -s "$work/expanded" "$work/$kind"; check "$kind at level $level expands" 0 $?
  done
done

if [ -n "$interop" ] && [ -f "$interop/MANIFEST.tsv" ]; then
  containers=()
  while IFS=$'\t' read -r name length sha rest; do
    containers+=("$interop/$name")
    "$hzl" expand -f "$interop/$name" "$work/expanded"
    out=$(sha256sum <"$work/expanded" | cut -d' ' -f1); check "interop $name expands" "$sha" "$out"
  done < <(tail -n +2 "$interop/MANIFEST.tsv")
  test_all "${containers[@]}"
  check "every interop container is whole" "${#containers[@]} 0" "$whole $damaged"
else
  echo "skip: no interop set at '${interop}'; its containers live beside the project"
fi

# --- Cuts: at 64 points spread over the stream (the first leaves the header alone), and one byte
# off the end; of our encoder's containers and of two historical archivers'.
cut_kinds=(text binary random)
if [ -n "$interop" ] && [ -f "$interop/MANIFEST.tsv" ]; then
  cp "$interop/lharc113_long.lzh__LONG.TXT.hzl" "$work/lharc.6.hzl"
  cp "$interop/lha_amiga_122_lh1.lzh__gpl-2.hzl" "$work/amiga.6.hzl"
  cut_kinds+=(lharc amiga)
fi
for kind in "${cut_kinds[@]}"; do
  container=$work/$kind.6.hzl
  n=$(size "$container")
  cuts=()
  for k in $(seq 0 63) last; do
    if [ "$k" = last ]; then at=$((n - 1)); else at=$((8 + (n - 8) * k / 64)); fi
    head -c "$at" "$container" >"$work/cut.$kind.$k"
    cuts+=("$work/cut.$kind.$k")
  done
  test_all "${cuts[@]}"
  check "$kind: every cut fails test" "0 65" "$whole $damaged"
  check "$kind: each cut is called cut" 65 "$(grep -c ': damaged or cut short: the stream goes on past the end of the file' "$work/test.err")"
done
err=$("$hzl" test "$work/cut.text.0" 2>&1); check "the header alone fails test" 1 $?
check "the header alone: what and where" "hzl: $work/cut.text.0: damaged or cut short: the stream goes on past the end of the file at offset 8, with 0 of $(size "$work/text") bytes decoded" "$err"
before=$(listing "$work")
err=$("$hzl" expand "$work/cut.text.32" "$work/out" 2>&1); check "a cut container fails expand" 1 $?
check_like "expand says where" "hzl: $work/cut.text.32: damaged or cut short: the stream goes on past the end of the file at offset $(size "$work/cut.text.32"), with * bytes decoded" "$err"
check "a failed expand leaves nothing" "$before" "$(listing "$work")"

# --- Other damage ---------------------------------------------------------------------------
# Random bytes behind a whole header; a tiny stream declaring 200 MB (decoding stops at once);
# bytes behind a whole stream beyond the allowance; a second container appended; a match that
# crosses the declared length; a negative length.
head -c 8 "$work/text.6.hzl" >"$work/noise" && seeded_bytes 5000 noise >>"$work/noise"
printf '!HZL\x00\xc2\xeb\x0b1234567' >"$work/huge"
for extra in 1 2 3; do
  { cat "$work/text.6.hzl"; head -c $extra /dev/zero; } >"$work/padded.$extra"
done
cat "$work/abc.hzl" "$work/abc.hzl" >"$work/appended"
printf '!HZL\x03\x00\x00\x00\x8e\x00\x00' >"$work/crossing"
printf '!HZL\xff\xff\xff\xff\x00' >"$work/negative"
text_size=$(size "$work/text.6.hzl")
rm -f "$work/expanded"
while IFS='|' read -r name status message; do
  err=$("$hzl" test "$work/$name" 2>&1 >/dev/null)
  check "test $name exit" "$status" $?
  [ -n "$message" ] && check_like "test $name says" "hzl: $work/$name: $message" "$err"
  "$hzl" expand "$work/$name" "$work/expanded" 2>/dev/null
  check "expand $name exit" "$status" $?
  made=$([ -e "$work/expanded" ] && echo yes || echo no)
  check "expand $name leaves an output" "$([ "$status" = 0 ] && echo yes || echo no)" "$made"
  rm -f "$work/expanded"
done <<EOF
noise|1|damaged*
huge|1|damaged or cut short: the stream goes on past the end of the file at offset 15, with * of 200000000 bytes decoded
padded.1|0|
padded.2|0|
padded.3|1|damaged: the stream ends at offset $text_size, 3 bytes before the end of the file (garbled, or something appended)
appended|1|damaged: the stream ends at offset 14, 14 bytes before the end of the file (garbled, or something appended)
crossing|1|damaged: the last match ends at byte 5, beyond the declared length of 3 bytes (offset 11)
negative|1|damaged: the header declares a negative length (-1)
EOF
out=$("$hzl" test "$work/huge" 2>&1)
decoded=${out##*with }
decoded=${decoded%% of*}
[ "$decoded" -lt 10000 ]; check "huge: decoding stopped at once ($decoded bytes)" 0 $?

# --- --no-check expands exactly as the library does: to the declared length, whole last match --
"$hzl" expand --no-check "$work/cut.text.32" "$work/nocheck.cut"; check "--no-check of a cut container exit" 0 $?
# The library produces the last match whole: up to 59 bytes beyond the declared length.
extra=$(($(size "$work/nocheck.cut") - $(size "$work/text")))
[ "$extra" -ge 0 ] && [ "$extra" -lt 60 ]; check "--no-check of a cut container: the declared length or a match more ($extra)" 0 $?
cmp -s "$work/nocheck.cut" "$work/text"; check "--no-check of a cut container: not the text" 1 $?
"$hzl" expand --no-check "$work/crossing" "$work/nocheck.crossing"; check "--no-check of a crossing match exit" 0 $?
check "--no-check: the whole match" "     " "$(cat "$work/nocheck.crossing")"
out=$("$hzl" test --no-check "$work/cut.text.32"); check "test --no-check of a cut container" "$work/cut.text.32: $(size "$work/text") bytes" "$out"
for name in text.6.hzl binary.1.hzl random.9.hzl abc.hzl; do
  "$hzl" expand --no-check -f "$work/$name" "$work/nocheck"
  "$hzl" expand -f "$work/$name" "$work/checked"
  cmp -s "$work/checked" "$work/nocheck"; check "--no-check and the check agree on $name" 0 $?
done

# --- Single-bit flips: how many of 1000, at random places in the stream, are found --------------
RANDOM=2024
figures=""
for kind in text binary random; do
  container=$work/$kind.6.hzl
  n=$(size "$container")
  mapfile -t bytes < <(od -An -v -tu1 -w1 "$container")
  mkdir "$work/flips.$kind"
  flipped=()
  for i in $(seq 1 1000); do
    at=$((8 + (RANDOM * 32768 + RANDOM) % (n - 8)))
    bit=$((RANDOM % 8))
    cp "$container" "$work/flips.$kind/$i"
    printf "\\x$(printf %02x $((bytes[at] ^ (1 << bit))))" |
      dd of="$work/flips.$kind/$i" bs=1 seek="$at" conv=notrunc status=none
    flipped+=("$work/flips.$kind/$i")
  done
  cmp -s "$container" "$work/flips.$kind/1"; check "$kind: the flipped copies differ" 1 $?
  test_all "${flipped[@]}"
  check "$kind: each flip is found or not" 1000 $((whole + damaged))
  signs="$(grep -c 'cut short' "$work/test.err") run past the end, $(grep -c 'before the end' "$work/test.err") end early, $(grep -c 'last match' "$work/test.err") cross the length"
  figures+=" $kind $damaged/1000 ($signs);"
  # Found by the three signs only; every sign but the header's can be met.
  [ "$damaged" -gt 0 ]; check "$kind: flips are found ($damaged of 1000)" 0 $?
  eval "found_$kind=$damaged"
done
echo "single-bit flips found:$figures"
# A flip in the code of an item puts the stream out of step, which shows; one in the 6 plain low
# bits of a distance does not, and random data, nearly all literals of similar counts, falls back
# into step within a few items. So text and program code, rich in matches and skewed counts,
# show most flips; random data fewer.
# shellcheck disable=SC2154
[ "$found_text" -gt 500 ]; check "text: more than half the flips are found" 0 $?
[ "$found_binary" -gt 500 ]; check "binary: more than half the flips are found" 0 $?

[ "$failures" -eq 0 ]
