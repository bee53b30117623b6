#!/usr/bin/env python3
"""One resource section, whoever reads it: the pre-installer the build made and one that preinst
makes here with its identity options, each read by every PE reader at hand: pefile, objdump's
resource directory dump (-p), windres (-i PROGRAM -O rc) and 7-Zip's listing (7zz or 7z l). Each
must see the FILE entries of the payload table with their sizes, the CRC32C table, exactly one
version resource with the version given to make and the icon given to it; none may see the
stub's resources, which the made program no longer carries (the stub has no FILE entries, an
icon of its own and its own version). Prints one line per check; exit 1 on a failure, 77 when
7-Zip is missing (everything else is checked all the same).
Usage: pe_readers_test.py PREINST STUB PAYLOAD_DIR BUILT_PROGRAM BUILT_VERSION OBJDUMP WINDRES
The payload table's rows come from the file that the environment variable PAYLOAD_TABLE names."""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

import pefile

from checks import check, exit_code

preinst, stub, payload, built, built_version, objdump, windres = sys.argv[1:8]
with open(os.environ["PAYLOAD_TABLE"], encoding="ascii") as table:
    rows = [line.split()[:2] for line in table if line.strip()]
if not rows:
    sys.exit("PAYLOAD_TABLE holds no rows")
sevenzip = shutil.which("7zz") or shutil.which("7z")

# Numbered resource types as the readers name them.
ICON, GROUP_ICON, VERSION, MANIFEST = 3, 14, 16, 24
SEVENZIP_TYPES = {"ICON": ICON, "GROUP_ICON": GROUP_ICON, "MANIFEST": MANIFEST}
WINDRES_TYPES = {"ICON": ICON, "VERSIONINFO": VERSION, "RT_GROUP_ICON": GROUP_ICON,
                 "RT_MANIFEST": MANIFEST}


def run(*command):
    return subprocess.run(command, check=True, capture_output=True).stdout


def key(text):
    """A type or a name as a number where it is one, else the upper-case string."""
    return int(text) if re.fullmatch(r"[0-9]+", text) else text.upper()


# --- Each reader: {(type, name): size or None} and the version's four numbers and string --------
def read_pefile(path):
    pe = pefile.PE(path)
    found = {}
    for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for n in t.directory.entries:
            for lang in n.directory.entries:
                tkey = key(str(t.name)) if t.name is not None else t.id
                nkey = key(str(n.name)) if n.name is not None else n.id
                found[(tkey, nkey)] = lang.data.struct.Size
    fixed = pe.VS_FIXEDFILEINFO[0]
    numbers = (fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF,
               fixed.FileVersionLS >> 16, fixed.FileVersionLS & 0xFFFF)
    strings = {}
    for info in pe.FileInfo[0]:
        for table in getattr(info, "StringTable", []):
            strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    sections = [s.Name.rstrip(b"\0").decode() for s in pe.sections]
    return found, numbers, strings.get("FileVersion"), sections


def read_objdump(path):
    """The tree of -p's resource directory dump: each entry's depth by its indentation."""
    text = run(objdump, "-p", path).decode()
    dump = text.split("The .rsrc Resource Directory section:", 1)
    check(f"{os.path.basename(path)}: objdump dumps one resource directory", 2, len(dump))
    found, path_keys = {}, []
    for line in dump[1].lstrip("\n").splitlines() if len(dump) == 2 else []:
        if not line.strip():
            break
        entry = re.match(r"[0-9a-f]+( +)Entry: (?:name: \[[^]]*\]: (.*), Value|ID: (0x[0-9a-f]+),)",
                         line)
        if entry:
            depth = (len(entry.group(1)) - 3) // 2
            name = key(entry.group(2)) if entry.group(2) is not None else int(entry.group(3), 16)
            path_keys = path_keys[:depth] + [name]
            continue
        leaf = re.match(r"[0-9a-f]+ +Leaf: Addr: 0x[0-9a-f]+, Size: (0x[0-9a-f]+)", line)
        if leaf and len(path_keys) == 3:
            found[(path_keys[0], path_keys[1])] = int(leaf.group(1), 16)
    sections = re.findall(r"^ *[0-9]+ (\S+) ", run(objdump, "-h", path).decode(), re.M)
    return found, sections


def read_windres(path):
    """The resource script windres writes of the program: its resources' heads, and the version
    block (windres gives no sizes)."""
    text = run(windres, "-i", path, "-O", "rc").decode("latin-1")
    found = {}
    for name, kind in re.findall(r'^("[^"]+"|[0-9]+) ("[^"]+"|[0-9]+|[A-Z_]+)(?=\s|$)', text, re.M):
        kind = kind.strip('"')
        found[(WINDRES_TYPES.get(kind, key(kind)), key(name.strip('"')))] = None
    numbers = re.search(r"^ *FILEVERSION ([0-9]+), ([0-9]+), ([0-9]+), ([0-9]+)", text, re.M)
    string = re.search(r'VALUE "FileVersion", L?"([^"]*)"', text)
    return (found, tuple(int(n) for n in numbers.groups()) if numbers else None,
            string.group(1) if string else None)


def read_sevenzip(path):
    """7-Zip's listing (-slt): .rsrc/LANGUAGE/TYPE/NAME with sizes, the version in its comment."""
    text = run(sevenzip, "l", "-slt", path).decode()
    found = {}
    for name, size in re.findall(r"^Path = \.rsrc/[0-9]+/(.+)\nSize = ([0-9]+)", text,
                                 re.M):
        if name == "version.txt":
            found[(VERSION, 1)] = None  # a text 7-Zip writes of it, not the resource
            continue
        kind, entry = name.split("/")
        kind = SEVENZIP_TYPES.get(kind, key(kind))
        entry = key(entry.removesuffix(".ico"))
        # An icon comes as an .ico file: its image with a header and one directory row.
        found[(kind, entry)] = None if kind == ICON else int(size)
    # The numbers first, then the string where it reads otherwise.
    return found, re.findall(r"^FileVersion: (.*)$", text, re.M)


def extract_sevenzip(path, member, into):
    """The member's bytes as 7-Zip extracts them, or None when it finds no such member."""
    subprocess.run([sevenzip, "x", "-y", f"-o{into}", path, member], capture_output=True)
    try:
        with open(os.path.join(into, member), "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def without_sizes(found):
    return {k: None for k in found}


# --- The programs: the build's, and one made here with an icon of three images and a version ---
work = tempfile.mkdtemp()
try:
    icon = os.path.join(work, "three.ico")
    images = []
    for side in (16, 24, 32):
        bmp = struct.pack("<IiiHHIIiiII", 40, side, 2 * side, 1, 32, 0, 0, 0, 0, 0, 0)
        bmp += bytes([0x30, 0x90, 0x20, 0xFF]) * side * side + bytes(4 * side * side // 32)
        images.append((side, bmp))
    head = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for side, bmp in images:
        head += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(bmp), offset)
        offset += len(bmp)
    with open(icon, "wb") as f:
        f.write(head + b"".join(bmp for _, bmp in images))
    made = os.path.join(work, "made.exe")
    subprocess.run([preinst, "make", "--file-version", "3.4.5.6", "--version-string",
                    "ProductName=Leser-Test", "--icon", icon, stub, made, "--from", payload],
                   check=True)

    stub_found = read_pefile(stub)[0]
    check("the stub carries no FILE entry", [], [k for k in stub_found if k[0] == "FILE"])
    stub_icons = sorted(k for k in stub_found if k[0] == ICON)

    built_numbers = tuple((list(map(int, built_version.split("."))) + [0, 0, 0])[:4])
    programs = [(built, built_numbers, built_version, stub_icons),
                (made, (3, 4, 5, 6), "3.4.5.6", [(ICON, 1), (ICON, 2), (ICON, 3)])]
    for path, numbers, string, icons in programs:
        label = os.path.basename(path)
        sizes = {("FILE", name.upper()): os.path.getsize(os.path.join(payload, file))
                 for name, file in rows}

        found, pe_numbers, pe_string, pe_sections = read_pefile(path)
        check(f"{label}: pefile: one .rsrc section", 1, pe_sections.count(".rsrc"))
        check(f"{label}: pefile: the FILE entries with their sizes", sizes,
              {k: v for k, v in found.items() if k[0] == "FILE"})
        check(f"{label}: pefile: the CRC32C table", 8 + 16 * len(rows), found.get(("CRC32C", "FILE")))
        check(f"{label}: pefile: one version resource", [(VERSION, 1)],
              [k for k in found if k[0] == VERSION])
        check(f"{label}: pefile: the version's numbers", numbers, pe_numbers)
        check(f"{label}: pefile: the version's string", string, pe_string)
        check(f"{label}: pefile: the icons", icons, sorted(k for k in found if k[0] == ICON))

        od_found, od_sections = read_objdump(path)
        check(f"{label}: objdump: one .rsrc section", 1, od_sections.count(".rsrc"))
        check(f"{label}: objdump sees what pefile sees, sizes and all", found, od_found)

        rc_found, rc_numbers, rc_string = read_windres(path)
        check(f"{label}: windres sees what pefile sees", without_sizes(found), rc_found)
        check(f"{label}: windres: the version's numbers", numbers, rc_numbers)
        check(f"{label}: windres: the version's string", string, rc_string)

        if sevenzip:
            sz_found, sz_versions = read_sevenzip(path)
            expected = {k: (None if k[0] in (ICON, VERSION) else v) for k, v in found.items()}
            check(f"{label}: 7-Zip sees what pefile sees", expected, sz_found)
            check(f"{label}: 7-Zip: the version's numbers and string, once",
                  list(dict.fromkeys([".".join(map(str, numbers)), string])), sz_versions)
            into = os.path.join(work, label + ".7z")
            for name, file in rows:
                with open(os.path.join(payload, file), "rb") as f:
                    want = f.read()
                got = extract_sevenzip(path, f".rsrc/1031/FILE/{name.upper()}", into)
                check(f"{label}: 7-Zip extracts FILE/{name.upper()} as {file}", want, got)
finally:
    shutil.rmtree(work)

if not sevenzip:
    print("skip: 7-Zip's listing (no 7zz or 7z here; Debian package 7zip)")
    sys.exit(exit_code() or 77)
sys.exit(exit_code())
