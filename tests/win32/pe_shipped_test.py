"""The shipped Windows programs' headers as the loader and a signing tool read them.

Usage: pe_shipped_test.py ALLOWED_IMPORTS REFERENCE SUBSYSTEM STUB_BUDGET PROGRAM...

For every PROGRAM: it imports only what ALLOWED_IMPORTS lists; it has no TLS callback beyond those
of REFERENCE (an empty program built the same way: the C run time's own); its header says
SUBSYSTEM (major.minor) as the oldest Windows it is for, and that it may be loaded anywhere
(ASLR), that its data is not executable (DEP) and that it is aware of the terminal server; it has
no time stamp, a checksum that is the file's real one, no symbol table and no debugging sections;
the console programs (the tools, which map whole pre-installers) are aware of large addresses,
the GUI one (the pre-installer) is not.
A program that carries a payload (resources of kind FILE) fits STUB_BUDGET bytes without it. And
ALLOWED_IMPORTS lists nothing that none of the PROGRAMs imports. Read with pefile, independently
of the linker that wrote the files.
"""

import os
import sys

import pefile

from checks import check, exit_code


def allowed_imports(path):
    allowed, dll = set(), None
    for line in open(path, encoding="utf-8"):
        line = line.split("#", 1)[0].rstrip()
        if not line:
            continue
        if not line[0].isspace():
            dll = line.rstrip(":").upper()
        else:
            allowed.update((dll, name) for name in line.split())
    return allowed


def tls_callbacks(pe):
    if not hasattr(pe, "DIRECTORY_ENTRY_TLS"):
        return 0
    at = pe.DIRECTORY_ENTRY_TLS.struct.AddressOfCallBacks - pe.OPTIONAL_HEADER.ImageBase
    count = 0
    while pe.get_dword_at_rva(at + 4 * count):
        count += 1
    return count


def payload_bytes(pe):
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        return 0
    total = 0
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if kind.name is None or str(kind.name) != "FILE":
            continue
        for entry in kind.directory.entries:
            for language in entry.directory.entries:
                total += language.data.struct.Size
    return total


def main():
    allowed_path, reference_path, subsystem, budget = sys.argv[1:5]
    allowed = allowed_imports(allowed_path)
    reference_callbacks = tls_callbacks(pefile.PE(reference_path))
    major, minor = (int(number) for number in subsystem.split("."))
    imported_by_any = set()
    for path in sys.argv[5:]:
        name = os.path.basename(path)
        pe = pefile.PE(path)
        imported = {
            (entry.dll.decode().upper(), function.name.decode())
            for entry in pe.DIRECTORY_ENTRY_IMPORT
            for function in entry.imports
        }
        imported_by_any |= imported
        unlisted = " ".join(f"{dll}!{function}" for dll, function in sorted(imported - allowed))
        check(f"{name}: imports on the list", "", unlisted)
        flags = pe.OPTIONAL_HEADER.DllCharacteristics
        for flag in ("DYNAMIC_BASE", "NX_COMPAT", "TERMINAL_SERVER_AWARE"):
            value = pefile.DLL_CHARACTERISTICS[f"IMAGE_DLLCHARACTERISTICS_{flag}"]
            check(f"{name}: {flag}", True, flags & value != 0)
        console = pe.OPTIONAL_HEADER.Subsystem == pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_CUI"]
        aware = pe.FILE_HEADER.Characteristics & pefile.IMAGE_CHARACTERISTICS["IMAGE_FILE_LARGE_ADDRESS_AWARE"]
        check(f"{name}: large-address-aware as a tool, not as the pre-installer", console, aware != 0)
        check(f"{name}: TLS callbacks no more than the C run time's", True,
              tls_callbacks(pe) <= reference_callbacks)
        header = pe.OPTIONAL_HEADER
        check(f"{name}: subsystem version", (major, minor),
              (header.MajorSubsystemVersion, header.MinorSubsystemVersion))
        check(f"{name}: operating system version", (major, minor),
              (header.MajorOperatingSystemVersion, header.MinorOperatingSystemVersion))
        check(f"{name}: time stamp", 0, pe.FILE_HEADER.TimeDateStamp)
        check(f"{name}: checksum", pe.generate_checksum(), header.CheckSum)
        check(f"{name}: no symbol table", (0, 0),
              (pe.FILE_HEADER.PointerToSymbolTable, pe.FILE_HEADER.NumberOfSymbols))
        # Long section names (the DWARF ones) are kept in the symbol table's strings: "/4" ...
        sections = [s.Name.rstrip(b"\0").decode() for s in pe.sections]
        check(f"{name}: no debugging sections", "",
              " ".join(s for s in sections if s.startswith(("/", ".debug"))))
        payload = payload_bytes(pe)
        if payload:
            stub = os.path.getsize(path) - payload
            print(f"     {name}: {stub} bytes without its payload of {payload}")
            check(f"{name}: without its payload within {budget} bytes", True, stub <= int(budget))
    unused = " ".join(f"{dll}!{function}" for dll, function in sorted(allowed - imported_by_any))
    check("the list: no entry that nothing imports", "", unused)
    return exit_code()


if __name__ == "__main__":
    sys.exit(main())
