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

# The golden container, abc.hzl beside this file: "abcabcabcabc" (12 bytes) in 14, as
# `printf abcabcabcabc | hzl compress -c >abc.hzl` made it. A test copies it where it needs it;
# the C++ tests get the same bytes from it (tests/support/golden.h.in).
abc_container=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/abc.hzl

# await [-s SECONDS] COMMAND...: runs COMMAND until it succeeds, every 10 ms for at most SECONDS
# (10 unless given; more where wine starts the program that is awaited); fails after that.
await() {
  local tries=1000 i
  if [ "$1" = -s ]; then
    tries=$(($2 * 100))
    shift 2
  fi
  for ((i = 0; i < tries; i++)); do
    "$@" && return 0
    sleep 0.01
  done
  return 1
}

# grace SECONDS: the tests' one fixed wait, before a check that something did NOT happen (no
# program started, no file written). What never comes cannot be awaited; a program that was
# started writes at once, so SECONDS are its chance to prove the test wrong. A longer wait only
# costs time; each caller's SECONDS are what that case's program needs to show itself.
grace() {
  sleep "$1"
}
