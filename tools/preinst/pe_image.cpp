// pe_image: PE32 headers read with their bounds checked; a resource section put in place.
#include "tools/preinst/pe_image.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "tools/preinst/printable.h"

namespace preinst {
namespace {

constexpr std::uint16_t MachineI386 = 0x14C;
constexpr std::uint16_t MagicPe32 = 0x10B;
constexpr std::size_t CoffHeaderSize = 20;
constexpr std::size_t OptionalFixedSize = 96;  // PE32: the fields before the data directories
constexpr std::uint32_t MaxDirectories = 16;

// The expression v & (v - 1) clears the lowest set bit: 0x1000 leaves 0, while 0x1800 leaves
// 0x1000. Zero would pass that test, so it is ruled out first.
bool PowerOfTwo(std::uint32_t v) {
  return v != 0 && (v & (v - 1)) == 0;
}

// The end of a section in memory: the loader maps VirtualSize bytes, or SizeOfRawData when
// VirtualSize is 0.
std::uint64_t VirtualEnd(const PeSection& s) {
  // Added in 64 bits, because a section near the top of the address space would wrap: 0xFFFFF000 +
  // 0x2000 is 0x100001000.
  return static_cast<std::uint64_t>(s.virtual_address) +
         (s.virtual_size != 0 ? s.virtual_size : s.raw_size);
}

// The resource section may be rewritten in place when it is the last one, in memory and in the
// file: nothing lies behind it that an RVA or a file offset could name.
bool ResourceSectionIsLast(const PeImage& pe) {
  const DataDirectory dir = pe.Directory(ResourceDirectory);
  if (dir.size == 0 || pe.sections.empty()) return false;
  const int index = pe.SectionOf(dir.address);
  if (index != static_cast<int>(pe.sections.size()) - 1) return false;
  const PeSection& last = pe.sections.back();
  // Rewriting in place replaces the whole section, so the directory must start at its first byte;
  // anything in front of the resources would be lost.
  if (last.virtual_address != dir.address) return false;
  for (const PeSection& s : pe.sections) {
    if (&s == &last) continue;
    if (s.raw_size != 0 && s.raw_pointer >= last.raw_pointer) return false;
  }
  return true;
}

// The resource section may also be rewritten when only the base relocations lie behind it, as a
// linker lays a program out: the relocations move down into its place (they name RVAs of the other
// sections, never their own place) and the new resource section follows them.
bool ResourceSectionBeforeRelocations(const PeImage& pe) {
  const DataDirectory dir = pe.Directory(ResourceDirectory);
  const DataDirectory relocations = pe.Directory(RelocationDirectory);
  const std::size_t n = pe.sections.size();
  if (dir.size == 0 || relocations.size == 0 || n < 2) return false;
  const PeSection& rsrc = pe.sections[n - 2];
  const PeSection& reloc = pe.sections[n - 1];
  if (pe.SectionOf(dir.address) != static_cast<int>(n - 2) || rsrc.virtual_address != dir.address)
    return false;
  if (pe.SectionOf(relocations.address) != static_cast<int>(n - 1) ||
      relocations.address - reloc.virtual_address > VirtualEnd(reloc) - relocations.address)
    return false;
  // Nothing else may be named inside either section: it would not move with them.
  for (std::size_t i = 0; i < pe.directories.size(); ++i) {
    const int index = static_cast<int>(i);
    if (index == ResourceDirectory || index == RelocationDirectory ||
        index == CertificateDirectory || pe.directories[i].size == 0)
      continue;
    const int in = pe.SectionOf(pe.directories[i].address);
    if (in == static_cast<int>(n - 2) || in == static_cast<int>(n - 1)) return false;
  }
  if (rsrc.raw_size == 0 || reloc.raw_size == 0 || reloc.raw_pointer < rsrc.raw_pointer)
    return false;
  for (std::size_t i = 0; i + 2 < n; ++i) {
    const PeSection& s = pe.sections[i];
    if (s.raw_size != 0 && s.raw_pointer >= rsrc.raw_pointer) return false;
  }
  return true;
}

// The relocations' section moved into the place of the resource section before it.
PeSection MovedRelocations(const PeImage& pe) {
  PeSection moved = pe.sections.back();
  const PeSection& rsrc = pe.sections[pe.sections.size() - 2];
  moved.virtual_address = rsrc.virtual_address;
  moved.raw_pointer = rsrc.raw_pointer;
  return moved;
}

}  // namespace

std::size_t PeImage::RvaToOffset(std::uint32_t rva, std::uint32_t size) const {
  for (const PeSection& s : sections) {
    // The loader maps a section's bytes only as far as its size in memory reaches: raw bytes
    // past that (a section's file alignment beyond its last page) belong to no RVA, and the
    // next section's RVAs may follow right behind.
    const std::uint64_t mapped = std::min<std::uint64_t>(
        s.raw_size, AlignUp(VirtualEnd(s) - s.virtual_address, section_alignment));
    if (rva >= s.virtual_address && rva - s.virtual_address < mapped) {
      const std::uint32_t within = rva - s.virtual_address;
      if (size > mapped - within)
        throw Malformed("data at RVA " + std::to_string(rva) + " runs past its section");
      return static_cast<std::size_t>(s.raw_pointer) + within;
    }
  }
  throw Malformed("RVA " + std::to_string(rva) + " lies in no section's data");
}

int PeImage::SectionOf(std::uint32_t rva) const {
  // Goes by the range in memory, unlike RvaToOffset, so an RVA in a section's zero-filled tail is
  // found too.
  for (std::size_t i = 0; i < sections.size(); ++i)
    if (rva >= sections[i].virtual_address && rva < VirtualEnd(sections[i]))
      return static_cast<int>(i);
  return -1;
}

bool LooksLikePe(ByteView file) {
  if (file.size() < 0x40 || file[0] != 'M' || file[1] != 'Z') return false;
  const std::uint32_t pe = Get32(file, 0x3C);
  return Within(pe, 4, file.size()) && file[pe] == 'P' && file[pe + 1] == 'E' &&
         file[pe + 2] == 0 && file[pe + 3] == 0;
}

PeImage ParsePe(ByteView file) {
  if (!LooksLikePe(file)) throw Malformed("not a Windows program (no PE header)");
  PeImage pe;
  pe.coff_offset = Get32(file, 0x3C) + std::size_t{4};
  if (Get16(file, pe.coff_offset) != MachineI386) throw Malformed("not a program for i386");
  const std::uint16_t count = Get16(file, pe.coff_offset + 2);
  const std::uint16_t optional_size = Get16(file, pe.coff_offset + 16);
  pe.optional_offset = pe.coff_offset + CoffHeaderSize;
  if (Get16(file, pe.optional_offset) != MagicPe32) throw Malformed("not a 32-bit (PE32) program");
  if (optional_size < OptionalFixedSize) throw Malformed("optional header too short");
  pe.section_alignment = Get32(file, pe.optional_offset + 32);
  pe.file_alignment = Get32(file, pe.optional_offset + 36);
  if (!PowerOfTwo(pe.section_alignment) || !PowerOfTwo(pe.file_alignment) ||
      pe.file_alignment < 0x200 || pe.file_alignment > pe.section_alignment)
    throw Malformed("alignments out of order");
  pe.size_of_headers = Get32(file, pe.optional_offset + 60);
  const std::uint32_t directories = Get32(file, pe.optional_offset + 92);
  if (directories > MaxDirectories ||
      OptionalFixedSize + std::size_t{8} * directories > optional_size)
    throw Malformed("data directories do not fit the optional header");
  for (std::uint32_t i = 0; i < directories; ++i) {
    const std::size_t at = pe.optional_offset + OptionalFixedSize + std::size_t{8} * i;
    pe.directories.push_back({Get32(file, at), Get32(file, at + 4)});
  }
  pe.section_table_offset = pe.optional_offset + optional_size;
  const std::uint64_t table_end =
      pe.section_table_offset + std::uint64_t{SectionHeaderSize} * count;
  if (table_end > pe.size_of_headers || pe.size_of_headers > file.size())
    throw Malformed("section table past the headers");
  pe.image_end = pe.size_of_headers;
  std::uint64_t virtual_end = 0;
  for (std::uint16_t i = 0; i < count; ++i) {
    const std::size_t at = pe.section_table_offset + SectionHeaderSize * i;
    PeSection s;
    for (std::size_t k = 0; k < 8 && file[at + k] != 0; ++k)
      s.name.push_back(static_cast<char>(file[at + k]));
    s.virtual_size = Get32(file, at + 8);
    s.virtual_address = Get32(file, at + 12);
    s.raw_size = Get32(file, at + 16);
    s.raw_pointer = Get32(file, at + 20);
    s.characteristics = Get32(file, at + 36);
    if (s.raw_size != 0 && !Within(s.raw_pointer, s.raw_size, file.size()))
      throw Malformed("section " + Printable(s.name) + " runs past the end of the file");
    if (s.virtual_address < virtual_end || s.virtual_address % pe.section_alignment != 0)
      throw Malformed("section " + Printable(s.name) + " out of order in memory");
    virtual_end = AlignUp(VirtualEnd(s), pe.section_alignment);
    if (s.raw_size != 0)
      pe.image_end =
          std::max<std::uint64_t>(pe.image_end, std::uint64_t{s.raw_pointer} + s.raw_size);
    pe.sections.push_back(s);
  }
  if (virtual_end > 0xFFFFFFFFULL) throw Malformed("sections past 4 GB");
  // Every table the loader reads by RVA lies in the headers or inside one section as mapped: a
  // table that runs past its section (relocations longer than their section's size in memory,
  // say) would be read from whatever the loader put behind it.
  for (std::size_t i = 0; i < pe.directories.size(); ++i) {
    const DataDirectory d = pe.directories[i];
    if (static_cast<int>(i) == CertificateDirectory || (d.address == 0 && d.size == 0)) continue;
    const std::uint64_t end = std::uint64_t{d.address} + d.size;
    const int in = pe.SectionOf(d.address);
    if (in < 0 ? end > pe.size_of_headers
               : end > VirtualEnd(pe.sections[static_cast<std::size_t>(in)]))
      throw Malformed("data directory " + std::to_string(i) + " runs past its section");
  }
  return pe;
}

void PeChecksummer::Add(const std::uint8_t* data, std::size_t size) {
  // The field's words count as zero: those that start within it, the words being those at even
  // offsets.
  const std::uint64_t zero_from = AlignUp(checksum_offset_, 2), zero_to = zero_from + 4;
  while (size != 0) {
    std::size_t run = size;
    bool zero = false;
    if (length_ < zero_from)
      run = static_cast<std::size_t>(std::min<std::uint64_t>(size, zero_from - length_));
    else if (length_ < zero_to) {
      run = static_cast<std::size_t>(std::min<std::uint64_t>(size, zero_to - length_));
      zero = true;
    }
    if (zero) {
      odd_ = (length_ + run) % 2 != 0;
    } else {
      AddWords(data, run);
    }
    length_ += run;
    data += run;
    size -= run;
  }
}

void PeChecksummer::AddWords(const std::uint8_t* data, std::size_t size) {
  std::size_t i = 0;
  if (odd_ && size != 0) {
    sum_ += static_cast<std::uint64_t>(data[0]) << 8;
    odd_ = false;
    i = 1;
  }
  // Words summed wide and folded at the end: the same sum as folding after every word, since
  // each fold keeps its value modulo 0xFFFF and neither ever ends at 0 for a sum above 0. Four
  // words at a time: the two halves of each 32-bit lane of a little-endian load, every lane
  // emptied before it could overflow.
  constexpr std::uint64_t Lanes = 0x0000FFFF0000FFFFULL;
  while (size - i >= 8) {
    std::uint64_t lanes = 0;
    const std::size_t block = std::min<std::size_t>((size - i) / 8, 16384);
    for (std::size_t k = 0; k < block; ++k, i += 8) {
      std::uint64_t x = 0;
      if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&x, data + i, sizeof x);
      } else {
        for (int b = 7; b >= 0; --b)
          x = x << 8 | data[i + static_cast<std::size_t>(b)];
      }
      lanes += (x & Lanes) + ((x >> 16) & Lanes);
    }
    sum_ += (lanes & 0xFFFFFFFF) + (lanes >> 32);
  }
  for (; i + 1 < size; i += 2)
    sum_ += static_cast<std::uint64_t>(data[i]) | static_cast<std::uint64_t>(data[i + 1]) << 8;
  if (i < size) {
    sum_ += data[i];
    odd_ = true;
  }
}

bool PeChecksummer::AddSummed(const PeChecksummer& part) {
  const std::uint64_t zero_from = AlignUp(checksum_offset_, 2);
  if (odd_ || part.checksum_offset_ < part.length_ ||
      (length_ < zero_from + 4 && length_ + part.length_ > zero_from))
    return false;
  sum_ += part.sum_;
  length_ += part.length_;
  odd_ = part.odd_;
  return true;
}

std::uint32_t PeChecksummer::Finish() const {
  std::uint64_t sum = sum_;
  while ((sum >> 16) != 0)
    sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint32_t>(sum + length_);
}

std::uint32_t PeChecksum(ByteView file, std::size_t checksum_offset) {
  PeChecksummer sum(checksum_offset);
  sum.Add(file.data(), file.size());
  return sum.Finish();
}

std::uint32_t ResourceSectionRva(const PeImage& pe) {
  if (ResourceSectionIsLast(pe)) return pe.sections.back().virtual_address;
  if (ResourceSectionBeforeRelocations(pe))
    return static_cast<std::uint32_t>(
        AlignUp(VirtualEnd(MovedRelocations(pe)), pe.section_alignment));
  std::uint64_t end = pe.size_of_headers;
  for (const PeSection& s : pe.sections)
    end = std::max(end, VirtualEnd(s));
  return static_cast<std::uint32_t>(AlignUp(end, pe.section_alignment));
}

Bytes WithResourceSection(ByteView file, const PeImage& pe, const Bytes& section) {
  PeLayout layout = LayOutWithResourceSection(file, pe, {Piece{section, std::nullopt, 0}});
  Bytes out;
  for (const Piece& piece : layout.pieces)
    out.insert(out.end(), piece.bytes.begin(), piece.bytes.end());
  Set32(out, layout.checksum_at, PeChecksum(out, layout.checksum_at));
  return out;
}

PeLayout LayOutWithResourceSection(ByteView file, const PeImage& pe, std::vector<Piece> section) {
  std::uint64_t section_size = 0;
  for (const Piece& piece : section)
    section_size += piece.Size();
  if (pe.Directory(CertificateDirectory).size != 0)
    throw Malformed("signed: a signature covers the file as it is");
  if (pe.directories.size() <= static_cast<std::size_t>(ResourceDirectory))
    throw Malformed("no resource data directory");
  if (pe.image_end != file.size())
    throw Malformed(
        "bytes behind the last section (symbols or appended data): use a stripped stub");
  const bool in_place = ResourceSectionIsLast(pe);
  const bool before_relocations = !in_place && ResourceSectionBeforeRelocations(pe);
  std::vector<PeSection> sections = pe.sections;
  PeSection rsrc;
  rsrc.name = ".rsrc";
  rsrc.characteristics = ScnInitializedData | ScnMemRead;
  rsrc.virtual_address = ResourceSectionRva(pe);
  std::uint64_t raw_pointer = 0;
  PeSection moved;
  if (in_place) {
    raw_pointer = sections.back().raw_pointer;
    sections.pop_back();
  } else if (before_relocations) {
    moved = MovedRelocations(pe);
    sections.pop_back();
    sections.back() = moved;
    raw_pointer = std::uint64_t{moved.raw_pointer} + moved.raw_size;
  } else {
    raw_pointer = AlignUp(file.size(), pe.file_alignment);
    const std::size_t header_at = pe.section_table_offset + SectionHeaderSize * sections.size();
    std::uint32_t first_raw = pe.size_of_headers;
    for (const PeSection& s : sections)
      if (s.raw_size != 0) first_raw = std::min(first_raw, s.raw_pointer);
    if (header_at + SectionHeaderSize > std::min(pe.size_of_headers, first_raw))
      throw Malformed("no room for one more section header");
    for (std::size_t k = 0; k < SectionHeaderSize; ++k)
      if (file[header_at + k] != 0) throw Malformed("the room behind the section table is in use");
  }
  if (section_size > 0xFFFFFFFFULL) throw Malformed("the program would pass 4 GB");
  rsrc.virtual_size = static_cast<std::uint32_t>(section_size);
  const std::uint64_t raw_size = AlignUp(section_size, pe.file_alignment);
  const std::uint64_t image_size =
      AlignUp(std::uint64_t{rsrc.virtual_address} + section_size, pe.section_alignment);
  if (raw_pointer + raw_size > 0xFFFFFFFFULL || image_size > 0xFFFFFFFFULL)
    throw Malformed("the program would pass 4 GB");
  rsrc.raw_pointer = static_cast<std::uint32_t>(raw_pointer);
  rsrc.raw_size = static_cast<std::uint32_t>(raw_size);
  sections.push_back(rsrc);

  Bytes out;
  out.assign(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(
                                              std::min<std::uint64_t>(raw_pointer, file.size())));
  if (before_relocations) {
    // The relocations' bytes in the resource section's old place; the old resources are gone.
    const PeSection& reloc = pe.sections.back();
    out.resize(moved.raw_pointer);
    const auto from = file.begin() + static_cast<std::ptrdiff_t>(reloc.raw_pointer);
    out.insert(out.end(), from, from + static_cast<std::ptrdiff_t>(reloc.raw_size));
  }
  out.resize(static_cast<std::size_t>(raw_pointer), 0);

  // The section table, with the new last entry (and the moved relocations before it).
  const auto write_header = [&](std::size_t index, const PeSection& entry, bool clear) {
    const std::size_t header_at = pe.section_table_offset + SectionHeaderSize * index;
    if (clear) {
      for (std::size_t k = 0; k < SectionHeaderSize; ++k)
        out[header_at + k] = 0;
      for (std::size_t k = 0; k < entry.name.size(); ++k)
        out[header_at + k] = static_cast<std::uint8_t>(entry.name[k]);
      Set32(out, header_at + 36, entry.characteristics);
    }
    Set32(out, header_at + 8, entry.virtual_size);
    Set32(out, header_at + 12, entry.virtual_address);
    Set32(out, header_at + 16, entry.raw_size);
    Set32(out, header_at + 20, entry.raw_pointer);
  };
  if (before_relocations) {
    // Its own header, name and flags as they were, with the new place.
    const std::size_t from = pe.section_table_offset + SectionHeaderSize * (sections.size() - 1);
    const std::size_t to = pe.section_table_offset + SectionHeaderSize * (sections.size() - 2);
    for (std::size_t k = 0; k < SectionHeaderSize; ++k)
      out[to + k] = file[from + k];
    write_header(sections.size() - 2, moved, false);
  }
  write_header(sections.size() - 1, rsrc, true);
  Set16(out, pe.coff_offset + 2, static_cast<std::uint32_t>(sections.size()));

  // The optional header: what a loader and a signing tool read of the sizes.
  std::uint64_t initialized = 0;
  for (const PeSection& s : sections)
    if ((s.characteristics & ScnInitializedData) != 0) initialized += s.raw_size;
  Set32(out, pe.optional_offset + 8, static_cast<std::uint32_t>(initialized));
  Set32(out, pe.optional_offset + 56, image_size);
  const std::size_t dir_at = pe.optional_offset + OptionalFixedSize + 8 * ResourceDirectory;
  Set32(out, dir_at, rsrc.virtual_address);
  Set32(out, dir_at + 4, section_size);
  if (before_relocations) {
    const std::size_t reloc_at = pe.optional_offset + OptionalFixedSize + 8 * RelocationDirectory;
    const DataDirectory relocations = pe.Directory(RelocationDirectory);
    Set32(out, reloc_at,
          relocations.address - pe.sections.back().virtual_address + moved.virtual_address);
  }
  // The checksum covers the whole file: the writer sums what it writes and puts it here.
  Set32(out, ChecksumOffset(pe), 0);
  PeLayout layout;
  layout.checksum_at = ChecksumOffset(pe);
  layout.pieces.push_back({std::move(out), std::nullopt, 0});
  for (Piece& piece : section)
    layout.pieces.push_back(std::move(piece));
  layout.pieces.push_back(
      {Bytes(static_cast<std::size_t>(raw_size - section_size), 0), std::nullopt, 0});
  return layout;
}

}  // namespace preinst
