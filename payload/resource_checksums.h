// The checksum table of a Windows pre-installer: one more resource beside the FILE entries, with
// the size and the CRC-32C of each, so that the program writes no entry that was damaged after
// the publisher tool made it. (The appended POSIX payload carries its checksums in its
// directory, payload_format.h.)
//
// The resource: type "CRC32C", name "FILE" (the kind of entries it covers), language 1031, like
// the entries. Its bytes, numbers little-endian:
//   "HZLCRC32"                 8 bytes
//   u32 row count
//   per row:  u32 entry size, u32 CRC-32C of the entry's bytes, u16 name length, the name
//             (ASCII, as the entry is stored, matched without regard to case)
//   u32 CRC-32C of every byte before it
// A table that fails its own check, is cut off or has bytes behind its last row matches no name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace payload {

inline constexpr char ChecksumTableType[] = "CRC32C";
inline constexpr char ChecksumTableName[] = "FILE";
inline constexpr char ChecksumTableMagic[8] = {'H', 'Z', 'L', 'C', 'R', 'C', '3', '2'};

struct ChecksumRow {
  std::string name;
  std::uint32_t size = 0;
  std::uint32_t crc = 0;
};

// The table's bytes; names of up to 65535 bytes (the caller checks).
std::string BuildChecksumTable(const std::vector<ChecksumRow>& rows);

// Whether the table is whole (its own check, its length); fills rows when it is.
bool ReadChecksumTable(const std::uint8_t* table, std::size_t size, std::vector<ChecksumRow>& rows);

// Whether the entry of that name, with those bytes, is the one the table lists: the table is
// whole, names it (without regard to case), and size and CRC-32C agree. Allocates nothing.
bool EntryMatchesTable(const std::uint8_t* table, std::size_t table_size, std::string_view name,
                       const std::uint8_t* data, std::size_t size);

}  // namespace payload
