# Shared by hzl's shell tests, on top of tests/support/check.sh.

# check_like NAME PATTERN ACTUAL: like check, for a glob pattern (the system's reason in a message
# differs between systems: "No such file or directory" here, "File not found" under wine).
check_like() {
  # shellcheck disable=SC2053
  if [[ $3 == $2 ]]; then
    echo "ok   $1"
  else
    echo "FAIL $1: expected [$2], got [$3]"
    failures=$((failures + 1))
  fi
}

# The files in a folder, on one line.
listing() { (cd "$1" && ls -A | tr '\n' ' '); }

# hzl's temporaries in a folder, by the shape of their names.
temporaries() { (cd "$1" && compgen -G '*.????????????????.tmp' | tr '\n' ' '); }

# Bytes from a fixed seed, the same on every run: COUNT SEED.
seeded_bytes() {
  openssl enc -aes-128-ctr -nosalt -pass "pass:$2" -pbkdf2 -in /dev/zero 2>/dev/null | head -c "$1"
}
