// elf_image: where an ELF program's own bytes end, so that what follows is known to be appended.
#pragma once

#include <cstdint>

#include "tools/preinst/bytes.h"

namespace preinst {

// Whether the file starts like an ELF file ("\x7F" "ELF").
bool LooksLikeElf(ByteView file);

// The end of the program's own bytes: the furthest of its headers, its segments' and its
// sections' file contents and its section header table. Throws Malformed for a damaged header
// (not little-endian, a table past the end of the file).
std::uint64_t ElfEnd(ByteView file);

}  // namespace preinst
