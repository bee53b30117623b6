// elf_image: the ELF header and its two tables, 32- or 64-bit, little-endian.
#include "tools/preinst/elf_image.h"

#include <algorithm>

namespace preinst {
namespace {

// Finds how far into an ELF file its own headers reach. ElfEnd picks the field offsets by the
// file's class, then raises a running maximum over the header, both tables and the contents they
// describe. Each table and content range is checked against the file size before it counts, and
// one that does not fit throws Malformed.
constexpr std::uint32_t SectionNoBits = 8;  // SHT_NOBITS: no bytes in the file

}  // namespace

bool LooksLikeElf(ByteView file) {
  return file.size() >= 4 && file[0] == 0x7F && file[1] == 'E' && file[2] == 'L' && file[3] == 'F';
}

std::uint64_t ElfEnd(ByteView file) {
  if (!LooksLikeElf(file) || file.size() < 0x34) throw Malformed("not an ELF program");
  const bool wide = file[4] == 2;
  if ((file[4] != 1 && file[4] != 2) || file[5] != 1)
    throw Malformed("not a little-endian ELF program of 32 or 64 bits");
  // Field offsets of the two classes.
  const std::uint64_t phoff = wide ? Get64(file, 32) : Get32(file, 28);
  const std::uint64_t shoff = wide ? Get64(file, 40) : Get32(file, 32);
  const std::uint16_t ehsize = Get16(file, wide ? 52 : 40);
  const std::uint16_t phentsize = Get16(file, wide ? 54 : 42);
  const std::uint16_t phnum = Get16(file, wide ? 56 : 44);
  const std::uint16_t shentsize = Get16(file, wide ? 58 : 46);
  const std::uint16_t shnum = Get16(file, wide ? 60 : 48);
  const std::uint64_t size = file.size();
  std::uint64_t end = ehsize;
  if (phnum != 0) {
    if (phentsize < (wide ? 56 : 32) || !Within(phoff, std::uint64_t{phentsize} * phnum, size))
      throw Malformed("program header table past the end of the file");
    end = std::max(end, phoff + std::uint64_t{phentsize} * phnum);
    for (std::uint16_t i = 0; i < phnum; ++i) {
      const std::uint64_t at = phoff + std::uint64_t{phentsize} * i;
      const std::uint64_t offset = wide ? Get64(file, at + 8) : Get32(file, at + 4);
      const std::uint64_t filesz = wide ? Get64(file, at + 32) : Get32(file, at + 16);
      if (!Within(offset, filesz, size)) throw Malformed("a segment runs past the end of the file");
      end = std::max(end, offset + filesz);
    }
  }
  if (shnum != 0) {
    if (shentsize < (wide ? 64 : 40) || !Within(shoff, std::uint64_t{shentsize} * shnum, size))
      throw Malformed("section header table past the end of the file");
    end = std::max(end, shoff + std::uint64_t{shentsize} * shnum);
    for (std::uint16_t i = 0; i < shnum; ++i) {
      const std::uint64_t at = shoff + std::uint64_t{shentsize} * i;
      if (Get32(file, at + 4) == SectionNoBits) continue;
      const std::uint64_t offset = wide ? Get64(file, at + 24) : Get32(file, at + 16);
      const std::uint64_t bytes = wide ? Get64(file, at + 32) : Get32(file, at + 20);
      if (!Within(offset, bytes, size)) throw Malformed("a section runs past the end of the file");
      end = std::max(end, offset + bytes);
    }
  }
  return end;
}

}  // namespace preinst
