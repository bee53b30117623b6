"""The Python tests' check, as tests/support/check.sh has it for the shell tests: ok or FAIL a line,
the failures counted for the exit code."""

failures = 0


def check(name, expected, actual):
    global failures
    if expected == actual:
        print(f"ok   {name}")
    else:
        # Long values (a resource's bytes, a listing) cut to what a reader can compare.
        print(f"FAIL {name}: expected [{str(expected)[:300]}], got [{str(actual)[:300]}]")
        failures += 1


def exit_code():
    return 1 if failures else 0
