#!/bin/bash
# The include folders hold the layering (cmake/include_roots.cmake): a source of a target that
# includes a header of a target it does not link, or one its dependency keeps to itself, does not
# compile; one that includes what it may does. Each case is preprocessed with exactly the include
# folders the build gives the target's own sources.
#   include_layering_test.sh COMPILER TARGET=FOLDERS...   (FOLDERS separated by ';')
set -u
here=$(dirname "$0")
. "$here/../support/check.sh"
compiler=$1
shift
declare -A folders
for given in "$@"; do
  folders[${given%%=*}]=${given#*=}
done

# Answers "found" when the target's source may include the header, else "refused" (the
# compiler could not find it), or the compiler's first complaint of another kind.
reach() {
  local target=$1 header=$2 flags=() folder
  IFS=';' read -r -a list <<<"${folders[$target]}"
  for folder in "${list[@]}"; do
    [ -n "$folder" ] && flags+=("-I$folder")
  done
  local said
  said=$(printf '#include "%s"\n' "$header" | "$compiler" -std=c++20 -E -x c++ "${flags[@]}" - 2>&1 >/dev/null)
  if [ -z "$said" ]; then
    echo found
  elif grep -q "$header: No such file" <<<"$said"; then
    echo refused
  else
    head -n 1 <<<"$said"
  fi
}

while read -r target header expected; do
  [ -z "$target" ] && continue
  check "$target includes $header" "$expected" "$(reach "$target" "$header")"
done <<'CASES'
decompress   platform/files.h              found
decompress   decompress/lzh_decoder.h      found
decompress   platform/threads.h            refused
decompress   platform/platform.h           refused
decompress   encode/encode.h               refused
payload      payload/payload_table.h       found
payload      platform/files.h              refused
encode       decompress/model.h            found
encode       platform/threads.h            found
encode       decompress/lzh_decoder.h      refused
encode       tools/io/tool_io.h            refused
preinst_core payload/payload_table.h       found
preinst_core decompress/container.h        found
preinst_core platform/platform.h           refused
preinst_core driver/Setup_Brimvale.h       refused
hzl          tools/io/tool_io.h            found
hzl          encode/encode.h               found
hzl          encode/match_stream.h         refused
hzl          tools/preinst/publish.h       refused
hzl          driver/Setup_Brimvale.h       refused
CASES
[ "$failures" -eq 0 ]
