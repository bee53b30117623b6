#!/usr/bin/env python3
"""A pre-installer made by preinst from the Windows stub, read by an independent PE reader
(Debian's python3-pefile): every header field a new resource section touches, the resources,
the checksum table, and the identity options. Prints one line per check; exit 1 on a failure.
Usage: pe_made_check.py STUB MADE PAYLOAD_DIR [VERSIONED ICON]
  VERSIONED: the same made with --file-version 2.3.4.5 --product-version 2.3
             --version-string CompanyName=Brimvale-Test --version-string "LegalCopyright=(c) Test"
             --icon ICON
The payload table's rows come from the file that the environment variable PAYLOAD_TABLE names
(the build writes it from payload/payload_table.h; ctest sets the variable)."""
import os
import struct
import sys
import zlib

import pefile

from checks import check, exit_code


def crc32c(data):
    crc = 0xFFFFFFFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0x82F63B78 if crc & 1 else crc >> 1
    return crc ^ 0xFFFFFFFF


def resources(pe):
    """{(type, name): (language, bytes)} with types and names as ints or upper-case strings."""
    out = {}
    data = pe.__data__
    for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        tkey = str(t.name) if t.name is not None else t.id
        for n in t.directory.entries:
            nkey = str(n.name) if n.name is not None else n.id
            for lang in n.directory.entries:
                e = lang.data.struct
                off = pe.get_offset_from_rva(e.OffsetToData)
                out[(tkey, nkey)] = (lang.id, bytes(data[off:off + e.Size]), e.OffsetToData)
    return out


# The table's rows: resource names, upper case as stored, and the files in the work folder.
with open(os.environ["PAYLOAD_TABLE"], encoding="ascii") as table:
    rows_of_table = [line.split()[:2] for line in table if line.strip()]
if not rows_of_table:
    sys.exit("PAYLOAD_TABLE holds no rows")
stub_path, made_path, payload = sys.argv[1:4]
stub = pefile.PE(stub_path)
pe = pefile.PE(made_path)
size = os.path.getsize(made_path)

# --- Headers ---------------------------------------------------------------------------------
check("PE32", 0x10B, pe.OPTIONAL_HEADER.Magic)
check("i386", 0x14C, pe.FILE_HEADER.Machine)
check("GUI subsystem", 2, pe.OPTIONAL_HEADER.Subsystem)
check("checksum", pe.generate_checksum(), pe.OPTIONAL_HEADER.CheckSum)
check("pefile has no warnings", [], pe.get_warnings())
# One resource section: the stub's .rsrc, followed only by its relocations, is replaced; the
# relocations move down into its place and the new .rsrc follows them.
stub_names = [sec.Name.rstrip(b"\0") for sec in stub.sections]
check("the stub: .rsrc, then .reloc, last", [b".rsrc", b".reloc"], stub_names[-2:])
check("as many sections as the stub", len(stub.sections), len(pe.sections))
check("one resource section", 1, sum(1 for sec in pe.sections if sec.Name.rstrip(b"\0") == b".rsrc"))
last = pe.sections[-1]
check("last section is the resources", b".rsrc", last.Name.rstrip(b"\0"))
check("its characteristics", 0x40000040, last.Characteristics)
rsrc_dir = pe.OPTIONAL_HEADER.DATA_DIRECTORY[2]
check("resource directory at the last section", last.VirtualAddress, rsrc_dir.VirtualAddress)
check("resource directory size", last.Misc_VirtualSize, rsrc_dir.Size)
check("section in memory right behind the one before",
      (pe.sections[-2].VirtualAddress + pe.sections[-2].Misc_VirtualSize + 0xFFF) // 0x1000 * 0x1000,
      last.VirtualAddress)
check("raw data aligned", (0, 0), (last.PointerToRawData % 0x200, last.SizeOfRawData % 0x200))
check("file ends with the section", size, last.PointerToRawData + last.SizeOfRawData)
check("SizeOfImage", (last.VirtualAddress + last.Misc_VirtualSize + 0xFFF) // 0x1000 * 0x1000,
      pe.OPTIONAL_HEADER.SizeOfImage)
check("SizeOfInitializedData",
      sum(s.SizeOfRawData for s in pe.sections if s.Characteristics & 0x40),
      pe.OPTIONAL_HEADER.SizeOfInitializedData)
check("SizeOfHeaders kept", stub.OPTIONAL_HEADER.SizeOfHeaders, pe.OPTIONAL_HEADER.SizeOfHeaders)
check("not signed", 0, pe.OPTIONAL_HEADER.DATA_DIRECTORY[4].Size)
for i, (a, b) in enumerate(zip(stub.sections[:-2], pe.sections)):
    label = a.Name.rstrip(b"\0").decode()
    check(f"section {label} kept",
          (a.VirtualAddress, a.Misc_VirtualSize, a.PointerToRawData, a.SizeOfRawData, a.get_data()),
          (b.VirtualAddress, b.Misc_VirtualSize, b.PointerToRawData, b.SizeOfRawData, b.get_data()))
old_rsrc, old_reloc, moved = stub.sections[-2], stub.sections[-1], pe.sections[-2]
check(".reloc in the old .rsrc's place, its bytes and flags as they were",
      (b".reloc", old_rsrc.VirtualAddress, old_rsrc.PointerToRawData, old_reloc.Misc_VirtualSize,
       old_reloc.SizeOfRawData, old_reloc.Characteristics, old_reloc.get_data()),
      (moved.Name.rstrip(b"\0"), moved.VirtualAddress, moved.PointerToRawData,
       moved.Misc_VirtualSize, moved.SizeOfRawData, moved.Characteristics, moved.get_data()))
check("data directory 5 (relocations) moved with them",
      (stub.OPTIONAL_HEADER.DATA_DIRECTORY[5].VirtualAddress - old_reloc.VirtualAddress
       + moved.VirtualAddress, stub.OPTIONAL_HEADER.DATA_DIRECTORY[5].Size),
      (pe.OPTIONAL_HEADER.DATA_DIRECTORY[5].VirtualAddress, pe.OPTIONAL_HEADER.DATA_DIRECTORY[5].Size))
# Loaded elsewhere, the moved relocations patch the code and data as the stub's own do.
moved_stub, moved_made = pefile.PE(stub_path), pefile.PE(made_path)
moved_stub.relocate_image(0x10000000)
moved_made.relocate_image(0x10000000)
check("relocated to another base like the stub",
      [sec.get_data() for sec in moved_stub.sections[:-2]],
      [sec.get_data() for sec in moved_made.sections[:-2]])
check("the relocations patch something", True,
      moved_stub.sections[0].get_data() != stub.sections[0].get_data())
for i in range(16):
    if i not in (2, 5):
        check(f"data directory {i} kept",
              (stub.OPTIONAL_HEADER.DATA_DIRECTORY[i].VirtualAddress, stub.OPTIONAL_HEADER.DATA_DIRECTORY[i].Size),
              (pe.OPTIONAL_HEADER.DATA_DIRECTORY[i].VirtualAddress, pe.OPTIONAL_HEADER.DATA_DIRECTORY[i].Size))

# --- Resources ------------------------------------------------------------------------------
res = resources(pe)
stub_res = resources(stub)
for key, (lang, data, _) in stub_res.items():
    check(f"stub's resource {key} kept", (lang, data), res.get(key, (None, None))[:2])
rows = []
for resource, name in rows_of_table:
    resource = resource.upper()
    with open(os.path.join(payload, name), "rb") as f:
        want = f.read()
    lang, data, rva = res.get(("FILE", resource), (None, b"", 0))
    check(f"FILE {resource} in German", 1031, lang)
    check(f"FILE {resource} holds {name}", want, data)
    check(f"FILE {resource} 8-byte aligned", 0, rva % 8)
    rows.append((resource, len(want), crc32c(want)))
lang, table, _ = res.get(("CRC32C", "FILE"), (None, b"", 0))
check("checksum table in German", 1031, lang)
expected = b"HZLCRC32" + struct.pack("<I", len(rows))
for name, n, crc in rows:
    expected += struct.pack("<IIH", n, crc, len(name)) + name.encode()
expected += struct.pack("<I", crc32c(expected))
check("checksum table as documented", expected.hex(), table.hex())
check("nothing else", len(stub_res) + len(rows_of_table) + 1, len(res))  # the entries, the table

# --- Identity options -------------------------------------------------------------------------
if len(sys.argv) > 4:
    versioned = pefile.PE(sys.argv[4])
    with open(sys.argv[5], "rb") as f:
        ico = f.read()
    fixed = versioned.VS_FIXEDFILEINFO[0]
    check("file version", (0x00020003, 0x00040005), (fixed.FileVersionMS, fixed.FileVersionLS))
    check("product version", (0x00020003, 0), (fixed.ProductVersionMS, fixed.ProductVersionLS))
    check("fixed part's signature", 0xFEEF04BD, fixed.Signature)
    strings = {}
    for info in versioned.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            for table in info.StringTable:
                strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    check("CompanyName", "Brimvale-Test", strings.get("CompanyName"))
    check("LegalCopyright", "(c) Test", strings.get("LegalCopyright"))
    check("FileVersion string", "2.3.4.5", strings.get("FileVersion"))
    check("ProductVersion string", "2.3.0.0", strings.get("ProductVersion"))
    vres = resources(versioned)
    count = struct.unpack_from("<H", ico, 4)[0]
    group = [v for k, v in vres.items() if k[0] == 14]
    check("one icon group", 1, len(group))
    gdata = group[0][1]
    check("group lists the images", count, struct.unpack_from("<H", gdata, 4)[0])
    for i in range(count):
        entry = ico[6 + 16 * i:6 + 16 * i + 16]
        length, offset = struct.unpack_from("<II", entry, 8)
        gid = struct.unpack_from("<H", gdata, 6 + 14 * i + 12)[0]
        check(f"group record {i}", entry[:12], gdata[6 + 14 * i:6 + 14 * i + 12])
        check(f"icon image {i}", ico[offset:offset + length], vres.get((3, gid), (0, b""))[1])
    check("versioned: checksum", versioned.generate_checksum(), versioned.OPTIONAL_HEADER.CheckSum)
    check("versioned: no warnings", [], versioned.get_warnings())

sys.exit(exit_code())
