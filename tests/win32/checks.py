"""The Python tests' check, as tests/support/check.sh has it for the shell tests: ok or FAIL a line,
the failures counted for the exit code; and the resources of one kind in a program pefile read."""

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


def resources(pe, kind):
    """{(name, language): bytes} of the program's resources of one kind (a numbered type)."""
    found = {}
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        return found
    for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if entry.id != kind:
            continue
        for named in entry.directory.entries:
            for language in named.directory.entries:
                data = language.data.struct
                found[(named.id, language.id)] = pe.get_data(data.OffsetToData, data.Size)
    return found
