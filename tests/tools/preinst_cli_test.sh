#!/usr/bin/env bash
# preinst from the command line on the POSIX stub: what make writes, every input it refuses
# before writing anything, and list, extract and verify on sound and damaged pre-installers.
# Usage: preinst_cli_test.sh PREINST STUB ATTACH_PAYLOAD MAKE_CONTAINER
set -uo pipefail
tool=$1 stub=$2 attach=$3 mkc=$4
d=$(mktemp -d)
chmod 755 "$d"
trap 'rm -rf "$d"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

. "$(dirname "${BASH_SOURCE[0]}")/../support/payload_table.sh"
R=("${resources[@]^^}")  # the entries' names as preinst takes, stores and reports them
P=$d/payload
mkdir -p "$P"
i=0
for n in "${names[@]}"; do
  i=$((i + 1))
  head -c $((300 * i + 5)) /dev/urandom > "$P/$n"
done
contain "$P" "$mkc" || fail "make_container"
printf '#!/bin/sh\necho setup\n' > "$d/setup.sh"
"$mkc" "$d/setup.sh" "$P/$setup_ex_" || fail "make_container"
payload_rows "$P"
rows=("${table_rows[@]}")

# expect CODE MESSAGE-PART COMMAND...: exit code and the text on stderr.
expect() {
  local want=$1 text=$2
  shift 2
  "$@" > "$d/out" 2> "$d/err"
  local rc=$?
  [ "$rc" -eq "$want" ] || fail "exit $rc, expected $want: $* ($(cat "$d/err"))"
  [ -z "$text" ] || grep -qF -- "$text" "$d/err" || fail "stderr of $*: $(cat "$d/err"), expected '$text'"
  if [ "$want" -ne 0 ]; then
    [ "$(grep -c '^preinst: ' "$d/err")" -ge 1 ] || fail "no 'preinst:' message: $(cat "$d/err")"
  fi
}

# --- What make writes: the attach-payload layout, the same from arguments and from a folder ----
expect 0 "" "$tool" make "$stub" "$d/a" "${rows[@]}"
"$attach" "$stub" "$d/reference" "${rows[@]}" || fail "attach-payload"
cmp -s "$d/a" "$d/reference" || fail "make differs from attach-payload's layout"
[ -x "$d/a" ] || fail "not executable"
expect 0 "" "$tool" make "$stub" "$d/b" --from "$P"
cmp -s "$d/a" "$d/b" || fail "--from differs from the arguments"
# Names in any case and order: the rows backwards, their names by turns as the driver's table
# has them, lower case and upper case.
odd_case=()
for ((k = ${#names[@]} - 1; k >= 0; k--)); do
  case $((k % 3)) in
    0) name=${resources[k]} ;;
    1) name=${resources[k],,} ;;
    2) name=${resources[k]^^} ;;
  esac
  odd_case+=("$name=$P/${names[k]}")
done
expect 0 "" "$tool" make "$stub" "$d/c" "${odd_case[@]}"
cmp -s "$d/a" "$d/c" || fail "names in another case or order differ"

# --- Refused before anything is written --------------------------------------------------------
mkdir -p "$d/folder" "$d/cases"
printf 'not a container' > "$d/text"
head -c $(( $(stat -c %s "$P/$setup_ex_") / 2 )) "$P/$setup_ex_" > "$d/cut.ex_"
mkdir -p "$d/lacking" "$d/twice"
cp "$P"/* "$d/lacking/"; rm "$d/lacking/${names[3]}"
cp "$P"/* "$d/twice/"; cp "$P/$setup_ex_" "$d/twice/${setup_ex_^^}"
ln -s "$P/${names[7]}" "$d/link-to-input"
printf 'old' > "$d/existing"
with() {  # the rows with row $1 (1..8) given as $2
  local out=() k=0
  for r in "${rows[@]}"; do k=$((k + 1)); [ "$k" -eq "$1" ] && out+=("${R[k - 1]}=$2") || out+=("$r"); done
  printf '%s\n' "${out[@]}"
}
mapfile -t dir_as_file < <(with 3 "$d/folder")
mapfile -t missing_file < <(with 4 "$d/missing")
mapfile -t no_container < <(with $((setup_row + 1)) "$d/text")
mapfile -t cut_container < <(with $((setup_row + 1)) "$d/cut.ex_")
"$mkc" "$d/text" "$d/text.ex_" || fail "make_container"
mapfile -t text_setup < <(with $((setup_row + 1)) "$d/text.ex_")
while IFS='|' read -r code text args; do
  eval "set -- $args"
  expect "$code" "$text" "$tool" make "$@"
  [ ! -e "$d/new" ] || fail "wrote an output although refused: $args"
  [ "$(cat "$d/existing")" = old ] || fail "an existing OUT was changed: $args"
done <<CASES
2|missing entries: ${R[7]}|"$stub" "$d/new" "\${rows[@]:0:7}"
2|entry ${R[0]} given twice|"$stub" "$d/new" "\${rows[@]}" ${resources[0],,}="$P/${names[7]}"
2|unknown entry TEST9|"$stub" "$d/new" "\${rows[@]}" TEST9="$P/${names[7]}"
2|unknown entry $setup_ex_|"$stub" "$d/new" "\${rows[@]:0:7}" $setup_ex_="$P/$setup_ex_"
2|not NAME=FILE: ${R[7]}|"$stub" "$d/new" "\${rows[@]:0:7}" ${R[7]}
2|not NAME=FILE: ${R[7]}=|"$stub" "$d/new" "\${rows[@]:0:7}" ${R[7]}=
2|either --from or NAME=FILE|"$stub" "$d/new" --from "$P" "\${rows[@]}"
2|needs ${R[0]}=FILE|"$stub" "$d/new"
2|OUT is the stub|"$stub" "$stub" "\${rows[@]}"
2|OUT is the payload file|"$stub" "$P/${names[2]}" "\${rows[@]}"
2|OUT is the payload file|"$stub" "$d/link-to-input" "\${rows[@]}"
2|unknown option --bogus|--bogus "$stub" "$d/new" "\${rows[@]}"
2|not up to four numbers|--file-version 1.2.3.4.5 "$stub" "$d/new" "\${rows[@]}"
2|for a Windows stub|--version-string CompanyName=x "$stub" "$d/new" "\${rows[@]}"
1|the icon $d/text: not an icon file|--icon "$d/text" "$stub" "$d/new" "\${rows[@]}"
1|a version text: not UTF-8|--version-string "CompanyName=$(printf 'caf\xe9')" "$stub" "$d/new" "\${rows[@]}"
1|is no regular file|"$stub" "$d/new" "\${dir_as_file[@]}"
1|cannot read ${R[3]} (${names[3]}) $d/missing: No such file or directory|"$stub" "$d/new" "\${missing_file[@]}"
1|${R[setup_row]} ($setup_ex_) $d/text: not a container: it does not start with "!HZL"|"$stub" "$d/new" "\${no_container[@]}"
1|${R[setup_row]} ($setup_ex_) $d/cut.ex_: damaged or cut short: the stream goes on past the end of the file|"$stub" "$d/new" "\${cut_container[@]}"
1|${R[setup_row]} ($setup_ex_) $d/text.ex_: it holds no program (neither a Windows nor an ELF program, nor a #! script), but the stub is an ELF program (64-bit) for x86-64: the setup program must be an ELF program (64-bit) for x86-64 or a #! script|"$stub" "$d/new" "\${text_setup[@]}"
1|lacks ${names[3]}|"$stub" "$d/new" --from "$d/lacking"
1|holds $setup_ex_ more than once|"$stub" "$d/new" --from "$d/twice"
1|cannot read the folder $d/none: No such file or directory|"$stub" "$d/new" --from "$d/none"
1|cannot read the stub $d/none: No such file or directory|"$d/none" "$d/new" "\${rows[@]}"
1|$d/existing exists; give -f to overwrite|"$stub" "$d/existing" "\${rows[@]}"
1|$d/existing exists; give -f to overwrite|"$stub" "$d/existing" --from "$P"
1|$d/folder is a folder; not replaced|-f "$stub" "$d/folder" "\${rows[@]}"
1|cannot write $d/none/new: No such file or directory|"$stub" "$d/none/new" "\${rows[@]}"
1|is no stub of Setup_Brimvale|"$(type -P true)" "$d/new" "\${rows[@]}"
1|is no program|"$P/${names[2]}" "$d/new" "\${rows[@]}"
1|the stub $d/a carries a payload already; give --replace|"$d/a" "$d/new" "\${rows[@]}"
CASES
# A missing icon: refused as an input, the existing OUT kept even with -f.
expect 1 "cannot read the icon $d/none: No such file or directory" "$tool" make -f "$stub" "$d/existing" --icon "$d/none" "${rows[@]}"
[ "$(cat "$d/existing")" = old ] || fail "an existing OUT was changed"
[ -z "$(find "$d" -name '*.tmp')" ] || fail "a refused make left a temporary: $(find "$d" -name '*.tmp')"
# -f (--force) replaces an existing OUT with what make writes anew; a link at OUT only with -f,
# and then the link itself.
for force in -f --force; do
  printf 'old' > "$d/replaced"
  expect 0 "" "$tool" make "$force" "$stub" "$d/replaced" "${rows[@]}"
  cmp -s "$d/a" "$d/replaced" || fail "make $force did not replace OUT"
done
printf 'target' > "$d/link-target"
ln -s "$d/link-target" "$d/out-link"
expect 1 "$d/out-link exists; give -f to overwrite" "$tool" make "$stub" "$d/out-link" --from "$P"
expect 0 "" "$tool" make -f "$stub" "$d/out-link" --from "$P"
[ ! -L "$d/out-link" ] && cmp -s "$d/a" "$d/out-link" || fail "make -f over a link"
[ "$(cat "$d/link-target")" = target ] || fail "make -f wrote through the link"

# An unreadable payload file, as another user would have it.
cp "$P/${names[3]}" "$d/secret"; chmod 600 "$d/secret"
mapfile -t unreadable < <(with 4 "$d/secret")
as_user=()
[ "$(id -u)" -ne 0 ] || as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
chmod 777 "$d/cases"
[ "$(id -u)" -eq 0 ] || chmod 000 "$d/secret"
chmod o+r "$P"/*
expect 1 "cannot read ${R[3]} (${names[3]}) $d/secret" "${as_user[@]}" "$tool" make "$stub" "$d/cases/new" "${unreadable[@]}"
[ ! -e "$d/cases/new" ] || fail "wrote an output although a file was unreadable"

# --replace swaps the payload of a finished pre-installer: the same as one made from the stub.
cp "$P/${names[2]}" "$d/other.txt"; echo more >> "$d/other.txt"
mapfile -t other < <(with 3 "$d/other.txt")
expect 0 "" "$tool" make "$stub" "$d/other" "${other[@]}"
expect 0 "" "$tool" make --replace "$d/a" "$d/swapped" "${other[@]}"
cmp -s "$d/other" "$d/swapped" || fail "--replace differs from a program made from the stub"

# --- list, verify, extract ------------------------------------------------------------------
expect 0 "" "$tool" list "$d/a"
[ "$(sed -n 1p "$d/out")" = "POSIX program: appended payload" ] || fail "list: $(cat "$d/out")"
i=0
for n in "${names[@]}"; do
  i=$((i + 1))
  line=$(sed -n "$((i + 1))p" "$d/out")
  want=$(printf '%-6s %-13s %12s %s' "${R[i - 1]}" "$n" "$(stat -c %s "$P/$n")" ok)
  [ "$line" = "$want" ] || fail "list row $i: '$line', expected '$want'"
done
expect 0 "" "$tool" verify "$d/a"
[ "$(tail -n 1 "$d/out")" = ok ] || fail "verify: $(cat "$d/out")"
expect 0 "" "$tool" extract "$d/a" "$d/x"
for n in "${names[@]}"; do cmp -s "$P/$n" "$d/x/$n" || fail "extract: $n"; done
[ "$(ls "$d/x" | wc -l)" -eq "${#names[@]}" ] || fail "extract wrote more: $(ls "$d/x")"
printf 'mine' > "$d/x/${names[3]}"
expect 1 "exists; give -f to overwrite" "$tool" extract "$d/a" "$d/x"
[ "$(cat "$d/x/${names[3]}")" = mine ] || fail "extract overwrote without -f"
expect 0 "" "$tool" extract -f "$d/a" "$d/x"
cmp -s "$P/${names[3]}" "$d/x/${names[3]}" || fail "extract -f"
# Any folder a user names: relative, made with its parents (mkdir -p), or one that is there; a
# folder that cannot be made says why.
expect 0 "" sh -c 'cd "$1" && exec "$2" extract "$3" rel/sub/' sh "$d" "$tool" "$d/a"
for n in "${names[@]}"; do cmp -s "$P/$n" "$d/rel/sub/$n" || fail "relative extract: $n"; done
mkdir -p "$d/there"
expect 0 "" sh -c 'cd "$1" && exec "$2" extract "$3" there' sh "$d" "$tool" "$d/a"
[ "$(ls "$d/there" | wc -l)" -eq "${#names[@]}" ] || fail "extract into a folder that is there"
printf 'x' > "$d/plain"
expect 1 "cannot make the folder $d/plain/sub: Not a directory" "$tool" extract "$d/a" "$d/plain/sub"
expect 1 "carries no payload" "$tool" list "$stub"
expect 2 "" "$tool" list
expect 2 "" "$tool" extract "$d/a"

# One byte of the fifth entry changed: list shows it, verify and extract refuse.
cp "$d/a" "$d/damaged"
at=$(( $(stat -c %s "$stub") + 7 ))
for n in "${names[@]:0:4}"; do at=$((at + $(stat -c %s "$P/$n"))); done
printf '\x00' | dd of="$d/damaged" bs=1 seek=$at conv=notrunc status=none
cmp -s "$d/a" "$d/damaged" && { printf '\x01' | dd of="$d/damaged" bs=1 seek=$at conv=notrunc status=none; }
expect 0 "" "$tool" list "$d/damaged"
grep -q "^$(printf '%-6s %-13s' "${R[4]}" "${names[4]}") .* DAMAGED\$" "$d/out" || fail "list of a damaged entry: $(cat "$d/out")"
[ "$(grep -c ' ok$' "$d/out")" -eq $((${#names[@]} - 1)) ] || fail "list: the others: $(cat "$d/out")"
expect 1 "1 problem(s)" "$tool" verify "$d/damaged"
grep -qx "problem: entry ${R[4]} (${names[4]}) fails its checksum" "$d/out" || fail "verify: $(cat "$d/out")"
expect 1 "${R[4]} (${names[4]}) fails its checksum; nothing extracted" "$tool" extract "$d/damaged" "$d/y"
[ ! -e "$d/y" ] || fail "extract of a damaged program wrote something"
# A cut-off program: its payload cannot be read at all.
head -c -1 "$d/a" > "$d/cutoff"
expect 1 "damaged or cut off" "$tool" verify "$d/cutoff"

# --- Odd tables (attach-payload writes them unchecked): listed as the program reads them -------
# Each is the eight rows plus one more record; verify names it, extract writes nothing, list shows
# the program's rows and the extra record as unused, its name escaped.
printf 'other' > "$d/other.bin"
setup_name=${resources[setup_row]}
while IFS='|' read -r what extra problem shown; do
  rm -rf "$d/odd" "$d/oddx"
  "$attach" "$stub" "$d/odd" "${rows[@]}" "$extra=$d/other.bin" || fail "attach-payload: $what"
  expect 1 "1 problem(s)" "$tool" verify "$d/odd"
  grep -qxF "problem: $problem" "$d/out" || fail "verify, $what: $(cat "$d/out")"
  expect 1 "$problem; nothing extracted" "$tool" extract "$d/odd" "$d/oddx"
  [ ! -e "$d/oddx" ] || fail "extract wrote something: $what"
  expect 0 "" "$tool" list "$d/odd"
  [ "$(grep -c ' ok$' "$d/out")" -eq "${#names[@]}" ] || fail "list, $what: $(cat "$d/out")"
  [ "$(tail -n 1 "$d/out")" = "$(printf '%-6s %-13s %12s unused' "$shown" - 5)" ] ||
    fail "list, $what: $(cat "$d/out")"
  ! grep -q $'\033' "$d/out" || fail "list printed an escape character: $what"
done <<CASES
the setup program twice|$setup_name|entry $setup_name is stored more than once (in any case): the program reads only the first|$setup_name
the setup program twice, in another case|${setup_name,,}|entry ${setup_name,,} is stored more than once (in any case): the program reads only the first|${setup_name,,}
an unknown entry|TEST9|unknown entry TEST9: a FILE record the payload table lacks|TEST9
an entry named with escape sequences|$(printf 'x\033[2J\\')|unknown entry x\\x1b[2J\\\\: a FILE record the payload table lacks|x\\x1b[2J\\\\
CASES
# The first record of a name is the one the program runs, and the one listed and extracted.
"$attach" "$stub" "$d/first" "${setup_name,,}=$d/other.bin" "${rows[@]}" || fail "attach-payload"
expect 0 "" "$tool" list "$d/first"
grep -qx "$(printf '%-6s %-13s %12s ok' "${setup_name,,}" "$setup_ex_" 5)" "$d/out" ||
  fail "list of a setup program stored first: $(cat "$d/out")"

expect 0 "" "$tool" --help
grep -q '^Usage: preinst COMMAND' "$d/out" || fail "help"
# --from's files as the table has them, in its order, the setup program's container marked.
usage=$(tr -s ' \n' '  ' < "$d/out")
from_names=${usage#*under their work-folder names: }
from_names=${from_names%% list FILE*}
want=
for i in "${!names[@]}"; do
  want+="${want:+, }${names[$i]}"
  [ "$i" -ne "$setup_row" ] || want+=" (a container of the setup program)"
done
[ "$from_names" = "$want." ] || fail "help: --from names '$from_names', expected '$want.'"
grep -qF "  make [OPTIONS] STUB OUT ${R[0]}=FILE ... ${R[-1]}=FILE" "$d/out" || fail "help: make's rows"
# Each command's own usage, by COMMAND --help, COMMAND -h (where an option may stand) and help
# COMMAND: the same text, exit 0, nothing done.
for command in make list extract verify help; do
  expect 0 "" "$tool" help "$command"
  cp "$d/out" "$d/help-$command"
  grep -q "^Usage: preinst $command " "$d/help-$command" || fail "help $command: $(head -n 1 "$d/out")"
  grep -q '^  -h, --help ' "$d/help-$command" || fail "help $command: no -h, --help"
  for asked in --help -h "$d/a --help"; do
    # shellcheck disable=SC2086
    expect 0 "" "$tool" "$command" $asked
    cmp -s "$d/out" "$d/help-$command" || fail "$command $asked differs from help $command"
  done
done
grep -q '^  -f, --force ' "$d/help-make" || fail "make --help: no -f"
grep -qF "Usage: preinst make [OPTIONS] STUB OUT ${R[0]}=FILE ... ${R[-1]}=FILE" "$d/help-make" || fail "make --help: the rows"
grep -q '^  -f, --force ' "$d/help-extract" || fail "extract --help: no -f"
# The value of an option is no request for help; help of no command is a usage error.
expect 1 "cannot read the icon -h" "$tool" make --icon -h "$stub" "$d/new2" --from "$P"
expect 2 "no command bogus" "$tool" help bogus
expect 2 "Try 'preinst make --help'" "$tool" make "$stub"
[ ! -e "$d/new" ] && [ ! -e "$d/new2" ] || fail "a help or a refused make wrote OUT"
expect 2 "no command" "$tool"
expect 2 "unknown command frobnicate" "$tool" frobnicate
echo ok
