# Shared by the shell tests: `check NAME EXPECTED ACTUAL` prints ok or FAIL and counts failures
# in $failures; a test script ends with `[ "$failures" -eq 0 ]`.
failures=0
check() {
  if [ "$2" != "$3" ]; then
    echo "FAIL $1: expected [$2], got [$3]"
    failures=$((failures + 1))
  else
    echo "ok   $1"
  fi
}

# await COMMAND...: runs COMMAND until it succeeds, every 10 ms for at most 10 s; fails after that.
await() {
  local i
  for ((i = 0; i < 1000; i++)); do
    "$@" && return 0
    sleep 0.01
  done
  return 1
}
