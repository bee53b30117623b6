#!/usr/bin/env python3
"""brimvale-hzl.dll as pefile reads it: exactly the C API of brimvale/hzl.h exported under plain
names (no stdcall decoration, no leading underscore, nothing of the C++ inside), each a function
of the code section, a version resource of the project's version, and only the system's own
DLLs imported (no mingw run-time DLL).

    dll_exports_test.py DLL HEADER VERSION
"""
import re
import sys

import pefile

from checks import check, exit_code

dll_path, header_path, version = sys.argv[1], sys.argv[2], sys.argv[3]


# The functions the header declares: "<type> HZL_CALL name(".
with open(header_path, encoding="utf-8") as header:
    declared = sorted(set(re.findall(r"\bHZL_CALL\s+(hzl_\w+)\s*\(", header.read())))
check("the header declares the C API", True, len(declared) >= 8)

pe = pefile.PE(dll_path)
check("a DLL", True, pe.is_dll())
check("i386", pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_I386"], pe.FILE_HEADER.Machine)
exports = pe.DIRECTORY_ENTRY_EXPORT.symbols
names = sorted(e.name.decode() for e in exports if e.name)
check("the exports are the header's functions, undecorated", declared, names)
check("no export by ordinal only", 0, sum(1 for e in exports if not e.name))
check("the DLL's own name", b"brimvale-hzl.dll", pe.DIRECTORY_ENTRY_EXPORT.name)
text = next(s for s in pe.sections if s.Name.rstrip(b"\0") == b".text")
for e in exports:
    inside = text.VirtualAddress <= e.address < text.VirtualAddress + text.Misc_VirtualSize
    check(f"{e.name.decode()} is code, not forwarded", (True, None), (inside, e.forwarder))
pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
strings = {}
for info in getattr(pe, "FileInfo", []) or []:
    for entry in info:
        for table in getattr(entry, "StringTable", []):
            strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
check("the version resource names the DLL", "brimvale-hzl.dll", strings.get("OriginalFilename"))
check("the version resource's version", version, strings.get("ProductVersion"))
imports = sorted(d.dll.decode().lower() for d in pe.DIRECTORY_ENTRY_IMPORT)
check("only the system's DLLs imported", ["kernel32.dll", "msvcrt.dll"], imports)
sys.exit(exit_code())
