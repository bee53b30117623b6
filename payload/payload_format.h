// The payload format: named entries appended to a program file, with a directory and a trailer.
//
// Layout, numbers little-endian, offsets counted from the start of the program file:
//   the program itself (the stub), untouched
//   the entries' bytes, one after the other
//   the directory: per entry  u64 offset, u64 size, u32 CRC-32C of its bytes, u16 kind length,
//                             u16 name length, the kind's bytes, the name's bytes
//   the trailer, the file's last 32 bytes:
//                             "HZLPAYLD", u64 directory offset, u32 directory size,
//                             u32 entry count, u32 CRC-32C of the directory,
//                             u32 CRC-32C of the trailer's first 28 bytes
// Every offset and size is checked against the bytes actually there, so a damaged or cut-off
// file finds nothing rather than reading astray. Names and kinds are stored as given and matched
// without regard to (ASCII) case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "payload/crc32c.h"

namespace payload {

inline constexpr char TrailerMagic[8] = {'H', 'Z', 'L', 'P', 'A', 'Y', 'L', 'D'};
inline constexpr std::size_t TrailerSize = 32;
inline constexpr std::size_t RecordFixedSize = 24;

// Finds the entry of the kind and the name in file (file_size bytes: a whole program file).
// Answers true and sets data and size when the payload holds it and its bytes pass their check;
// false when the file has no payload, a damaged or cut-off one, no such entry, or the entry's
// bytes fail their check. Allocates nothing.
bool FindEntry(const std::uint8_t* file, std::size_t file_size, std::string_view kind,
               std::string_view name, const std::uint8_t*& data, std::size_t& size);

// Finds the entry as FindEntry does but leaves its bytes unchecked: sets data and size, and crc
// to the CRC-32C the directory records for them, which the caller must compare with the bytes'
// own before using any of them (so that it can compute that on several threads, say). Answers
// false, as FindEntry does, when the payload is not whole or holds no such entry.
bool LocateEntry(const std::uint8_t* file, std::size_t file_size, std::string_view kind,
                 std::string_view name, const std::uint8_t*& data, std::size_t& size,
                 std::uint32_t& crc);

// What the writer knows of one entry once its bytes are placed.
struct EntryInfo {
  std::string kind;
  std::string name;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
};

// Every entry the payload's directory lists, in its order, with offset, size and the CRC-32C
// it records (the entries' bytes are not checked here). Answers false, leaving entries alone,
// for a file without a whole payload (see FindEntry).
bool ReadEntries(const std::uint8_t* file, std::size_t file_size, std::vector<EntryInfo>& entries);

// The directory and the trailer for entries placed in front of directory_offset. Kinds and names
// longer than 65535 bytes cannot be stored (the caller checks).
std::string BuildDirectoryAndTrailer(const std::vector<EntryInfo>& entries,
                                     std::uint64_t directory_offset);

}  // namespace payload
