"""A shipped program's identity as Windows reads it from the built file: version resource and icon.

Usage: pe_identity_test.py PROGRAM ICON PRODUCT_NAME COMPANY FILE_DESCRIPTION VERSION COPYRIGHT

The version resource, in German (1031), holds the fields as given, the program's file name
(OriginalFilename) and that name without ".exe" (InternalName), and its fixed-size block the
version as numbers; the program's one icon holds exactly ICON's images, or with ICON empty, the
program has no icon. Read with pefile, independently of the resource compiler that wrote them.
"""

import os
import struct
import sys

import pefile

from checks import check, exit_code, resources

GERMAN = 0x0407
UNICODE = 1200
RT_ICON, RT_GROUP_ICON, RT_VERSION = 3, 14, 16


def icon_file_images(path):
    """The images of an .ico file, in its order."""
    data = open(path, "rb").read()
    _, kind, count = struct.unpack_from("<HHH", data)
    assert kind == 1, f"{path} is no icon file"
    images = []
    for i in range(count):
        size, offset = struct.unpack_from("<II", data, 6 + 16 * i + 8)
        images.append(data[offset:offset + size])
    return images


def main():
    program, icon, product, company, description, version, copyright_ = sys.argv[1:8]
    pe = pefile.PE(program)
    numbers = [int(n) for n in version.split(".")] + [0] * (4 - len(version.split(".")))

    fixed = pe.VS_FIXEDFILEINFO[0]
    check("file version, as numbers", numbers,
          [fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF, fixed.FileVersionLS >> 16,
           fixed.FileVersionLS & 0xFFFF])
    check("product version, as numbers", (fixed.FileVersionMS, fixed.FileVersionLS),
          (fixed.ProductVersionMS, fixed.ProductVersionLS))
    check("for Windows NT, 32-bit; an application", (0x00040004, 1),
          (fixed.FileOS, fixed.FileType))

    tables, translations = [], []
    for info in pe.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            tables += info.StringTable
        elif info.Key == b"VarFileInfo":
            translations += [var.entry.get(b"Translation") for var in info.Var]
    check("one table of texts, German in Unicode", [f"{GERMAN:04X}{UNICODE:04X}".encode()],
          [table.LangID.upper() for table in tables])
    check("translation", [f"0x{GERMAN:04x} 0x{UNICODE:04x}"], translations)
    texts = {key.decode(): value.decode() for key, value in tables[0].entries.items()} if tables \
        else {}
    expected = {
        "CompanyName": company,
        "FileDescription": description,
        "FileVersion": version,
        "InternalName": os.path.splitext(os.path.basename(program))[0],
        "LegalCopyright": copyright_,
        "OriginalFilename": os.path.basename(program),
        "ProductName": product,
        "ProductVersion": version,
    }
    for key, value in expected.items():
        check(f"{key}", value, texts.get(key))
    check("the version resource's language", [GERMAN],
          [language for _, language in resources(pe, RT_VERSION)])

    groups = resources(pe, RT_GROUP_ICON)
    images = resources(pe, RT_ICON)
    if not icon:
        check("no icon", (0, 0), (len(groups), len(images)))
        return exit_code()
    check("one icon", 1, len(groups))
    if len(groups) == 1:
        group = next(iter(groups.values()))
        _, _, count = struct.unpack_from("<HHH", group)
        # Each of the group's records names its image by the resource's number (last 2 bytes).
        ids = [struct.unpack_from("<H", group, 6 + 14 * i + 12)[0] for i in range(count)]
        by_id = {name: data for (name, _), data in images.items()}
        check("the icon's images are ICON's", icon_file_images(icon), [by_id.get(i) for i in ids])
    return exit_code()


if __name__ == "__main__":
    sys.exit(main())
