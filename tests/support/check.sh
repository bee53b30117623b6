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
