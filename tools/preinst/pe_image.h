// pe_image: the headers of a 32-bit Windows program (PE32) as bytes, read with every field
// checked, and the program written again with a new resource section.
//
// Only what a resource section touches is modelled: the COFF header, the optional header's sizes,
// alignments, checksum and data directories, and the section table. Everything else of the file
// is carried over byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/preinst/bytes.h"

namespace preinst {

// Data directory entries used here.
inline constexpr int ResourceDirectory = 2;
inline constexpr int CertificateDirectory = 4;  // a file offset, not an RVA
inline constexpr int RelocationDirectory = 5;
// Section characteristics: initialized data, readable.
inline constexpr std::uint32_t ScnInitializedData = 0x00000040;
inline constexpr std::uint32_t ScnMemRead = 0x40000000;
inline constexpr std::size_t SectionHeaderSize = 40;

struct PeSection {
  std::string name;  // up to 8 bytes, as stored
  std::uint32_t virtual_size = 0;
  std::uint32_t virtual_address = 0;
  std::uint32_t raw_size = 0;
  std::uint32_t raw_pointer = 0;
  std::uint32_t characteristics = 0;
};

struct DataDirectory {
  std::uint32_t address = 0;  // an RVA, except for the certificate table's file offset
  std::uint32_t size = 0;
};

struct PeImage {
  std::size_t coff_offset = 0;      // the COFF header, right behind "PE\0\0"
  std::size_t optional_offset = 0;  // the optional header
  std::size_t section_table_offset = 0;
  std::uint32_t section_alignment = 0;
  std::uint32_t file_alignment = 0;
  std::uint32_t size_of_headers = 0;
  std::vector<PeSection> sections;
  std::vector<DataDirectory> directories;  // NumberOfRvaAndSizes of them
  // Where the headers and the sections' raw data end; a certificate table may follow.
  std::uint64_t image_end = 0;

  DataDirectory Directory(int index) const {
    return static_cast<std::size_t>(index) < directories.size()
               ? directories[static_cast<std::size_t>(index)]
               : DataDirectory{};
  }
  // The file offset of size bytes at rva, all within one section's raw data; throws Malformed.
  std::size_t RvaToOffset(std::uint32_t rva, std::uint32_t size) const;
  // The index of the section that holds rva, or -1.
  int SectionOf(std::uint32_t rva) const;
};

// Whether the file starts like a PE file at all ("MZ", and "PE\0\0" where e_lfanew points).
bool LooksLikePe(ByteView file);

// Reads and checks the headers of a PE32 file for i386; throws Malformed with the reason.
PeImage ParsePe(ByteView file);

// The PE checksum of the file: 16-bit words added with the carry folded back, the checksum field
// at checksum_offset counted as zero, plus the file's length.
std::uint32_t PeChecksum(ByteView file, std::size_t checksum_offset);
// The same sum over the bytes of a file given piece by piece, in order.
class PeChecksummer {
 public:
  explicit PeChecksummer(std::uint64_t checksum_offset) : checksum_offset_(checksum_offset) {}
  void Add(const std::uint8_t* data, std::size_t size);
  std::uint32_t Finish() const;
  // Adds the bytes another summer summed from its start (checksum field far behind them), as if
  // given here: answers false, adding nothing, where that would not be the same sum (here at an
  // odd offset, or over the checksum field).
  bool AddSummed(const PeChecksummer& part);

 private:
  void AddWords(const std::uint8_t* data, std::size_t size);
  std::uint64_t checksum_offset_;
  std::uint64_t sum_ = 0;
  std::uint64_t length_ = 0;
  bool odd_ = false;  // an odd number of bytes so far: the next byte is a word's high half
};
inline std::size_t ChecksumOffset(const PeImage& pe) {
  return pe.optional_offset + 64;
}

// The program with `section` (the bytes of a resource section built for section_rva, as
// ResourceSectionRva answers it) as its resource section, in the place of the old one: as the last
// section when the current resource section is the last one (a program this tool made); when only
// the base relocations follow it (as a linker lays a program out), the relocations move down into
// its place and the new section follows them; else a new section behind the last one, and the old
// one stays as unused bytes. Fixes the data directory, the section count,
// SizeOfImage, SizeOfInitializedData and the checksum. Throws Malformed when the program has no
// room for one more section header or bytes behind its last section.
Bytes WithResourceSection(ByteView file, const PeImage& pe, const Bytes& section);
// WithResourceSection laid out: the file's pieces, the section's own among them (their entries
// left to the writer), with the checksum field at checksum_at left 0 for the writer to fill.
struct PeLayout {
  std::vector<Piece> pieces;
  std::size_t checksum_at = 0;
};
PeLayout LayOutWithResourceSection(ByteView file, const PeImage& pe, std::vector<Piece> section);
// The RVA the new resource section will have in WithResourceSection.
std::uint32_t ResourceSectionRva(const PeImage& pe);

}  // namespace preinst
