"""The shipped Windows programs' application manifests, as the loader finds and reads them.

Usage: pe_manifest_test.py PROGRAM...

Every PROGRAM carries one manifest, resource 1 of kind 24 (the one the loader reads for a
program), that is well-formed XML and says, each in the namespace where Windows looks for it:
  - run with the rights of whoever starts it (asInvoker, no UI access);
  - exactly these Windows, Vista, 7, 8, 8.1 and 10/11, as supported;
  - an x86 program, with a version of four numbers;
  - for a GUI program: aware of each monitor's resolution (dpiAware true/pm, dpiAwareness
    PerMonitorV2,PerMonitor); a console program may leave that out.
An element in the wrong namespace is ignored by Windows without a word: hence the full names.
Read with pefile and ElementTree, independently of the resource compiler that wrote them.
"""

import os
import re
import sys
import xml.etree.ElementTree as ElementTree

import pefile

from checks import check, exit_code, resources

RT_MANIFEST = 24
CREATEPROCESS_MANIFEST = 1
SUPPORTED_OS = {
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}": "Vista",
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "10/11",
}
ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPATIBILITY = "{urn:schemas-microsoft-com:compatibility.v1}"
SETTINGS_2005 = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"
SETTINGS_2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"


def manifests(pe):
    """[(name, language, bytes)] of the program's manifests."""
    return [(name, language, data)
            for (name, language), data in resources(pe, RT_MANIFEST).items()]
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if kind.id != RT_MANIFEST:
            continue
        for named in kind.directory.entries:
            for language in named.directory.entries:
                data = language.data.struct
                found.append((named.id, language.id, pe.get_data(data.OffsetToData, data.Size)))
    return found


def texts(root, path):
    return [element.text.strip() if element.text else "" for element in root.findall(path)]


def attributes(root, path, attribute):
    return [element.get(attribute) for element in root.findall(path)]


def check_manifest(name, manifest, gui):
    try:
        root = ElementTree.fromstring(manifest)
    except ElementTree.ParseError as error:
        check(f"{name}: manifest is well-formed XML", "", str(error))
        return
    check(f"{name}: the root is an assembly of manifest version 1.0",
          (f"{ASM_V1}assembly", "1.0"), (root.tag, root.get("manifestVersion")))

    identity = root.findall(f"{ASM_V1}assemblyIdentity")
    check(f"{name}: one assembly identity", 1, len(identity))
    if identity:
        check(f"{name}: identity for x86, of type win32", ("x86", "win32"),
              (identity[0].get("processorArchitecture"), identity[0].get("type")))
        check(f"{name}: identity's version, four numbers", True,
              re.fullmatch(r"\d+\.\d+\.\d+\.\d+", identity[0].get("version") or "") is not None)

    level = f"{ASM_V3}trustInfo/{ASM_V3}security/{ASM_V3}requestedPrivileges/" \
            f"{ASM_V3}requestedExecutionLevel"
    check(f"{name}: execution level", [("asInvoker", "false")],
          list(zip(attributes(root, level, "level"), attributes(root, level, "uiAccess"))))

    supported = attributes(root, f"{COMPATIBILITY}compatibility/{COMPATIBILITY}application/"
                           f"{COMPATIBILITY}supportedOS", "Id")
    check(f"{name}: supported Windows", sorted(SUPPORTED_OS.values()),
          sorted(SUPPORTED_OS.get((id_ or "").lower(), id_) for id_ in supported))

    settings = f"{ASM_V3}application/{ASM_V3}windowsSettings/"
    dpi_aware = texts(root, f"{settings}{SETTINGS_2005}dpiAware")
    dpi_awareness = texts(root, f"{settings}{SETTINGS_2016}dpiAwareness")
    if gui or dpi_aware or dpi_awareness:
        check(f"{name}: dpiAware", ["true/pm"], [text.lower() for text in dpi_aware])
        check(f"{name}: dpiAwareness", ["PerMonitorV2,PerMonitor"],
              [text.replace(" ", "") for text in dpi_awareness])


def main():
    for path in sys.argv[1:]:
        name = os.path.basename(path)
        pe = pefile.PE(path)
        found = manifests(pe)
        check(f"{name}: one manifest, the program's (resource 1)", [CREATEPROCESS_MANIFEST],
              [named for named, _, _ in found])
        if len(found) != 1:
            continue
        gui = pe.OPTIONAL_HEADER.Subsystem == pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"]
        check_manifest(name, found[0][2], gui)
    return exit_code()


if __name__ == "__main__":
    sys.exit(main())
