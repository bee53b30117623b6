#!/usr/bin/env bash
# The README's demo command runs the demo payload whatever PAYLOAD_DIR was given before: in a copy
# of the sources, the release preset and the demo preset are both configured with a publisher's
# eight files (the demo's, one text changed), then `cmake --workflow --preset demo` must run the
# demo pre-installer to its end, and the release build must keep the publisher's folder.
# Usage: check-demo-workflow.sh BUILD_DIR [JOBS], BUILD_DIR a native build (build/release) whose
# demo-payload and payload_table.txt it takes.
set -euo pipefail
cd "$(dirname "$0")/.."
demo_payload=$(cd "$1/demo-payload" && pwd)
export PAYLOAD_TABLE=$(cd "$1" && pwd)/payload_table.txt
jobs=${2:-4}
. tests/support/check.sh
. tests/support/payload_table.sh

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The sources as they are (committed or not), without the build folders.
git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf - | tar -xf - -C "$work" --one-top-level=src

# Eight files of a publisher's: the demo's with one plain text of its own.
mine=$work/mine
cp -r "$demo_payload" "$mine"
text=
for i in "${!forms[@]}"; do [ "${forms[$i]}" = Plain ] && text=${names[$i]} && break; done
echo "a publisher's own text" >"$mine/$text"
cmp -s "$demo_payload/$text" "$mine/$text" && { echo "no changed payload" >&2; exit 1; }

cd "$work/src"
cmake --preset release -DPAYLOAD_DIR="$mine" >/dev/null
cmake --preset demo -DPAYLOAD_DIR="$mine" >/dev/null
rc=0
CMAKE_BUILD_PARALLEL_LEVEL=$jobs cmake --workflow --preset demo >"$work/demo.log" 2>&1 || rc=$?
check "the demo workflow after -DPAYLOAD_DIR" 0 $rc
[ $rc -eq 0 ] || sed 's/^/    demo: /' "$work/demo.log"
check "the demo pre-installer wrote the demo's $text" same \
  "$(cmp -s "$demo_payload/$text" "build/demo/demo-tmp/Inst-Setup_Brimvale/$text" && echo same || echo differs)"
check "the release build keeps the publisher's folder" "PAYLOAD_DIR:PATH=$mine" \
  "$(grep '^PAYLOAD_DIR:' build/release/CMakeCache.txt)"
[ "$failures" -eq 0 ]
