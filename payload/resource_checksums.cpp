// The checksum table of the FILE resources: read by the Windows program before it writes an
// entry (the publisher tool's writing of it is in resource_checksums_build.cpp).
#include "payload/resource_checksums.h"

#include <cstring>

#include "payload/crc32c.h"
#include "payload/fields.h"

namespace payload {
namespace {

constexpr std::size_t HeaderSize = sizeof ChecksumTableMagic + 4;
constexpr std::size_t RowFixedSize = 10;

std::uint32_t Get(const std::uint8_t* p, int bytes) {
  return static_cast<std::uint32_t>(fields::Get(p, bytes));
}

// Calls visit(name, name_length, size, crc) for each row of a whole table, until it answers
// true; answers whether the table is whole.
template <class Visit>
bool WalkTable(const std::uint8_t* table, std::size_t size, Visit visit) {
  if (table == nullptr || size < HeaderSize + 4) return false;
  if (std::memcmp(table, ChecksumTableMagic, sizeof ChecksumTableMagic) != 0) return false;
  const std::size_t body = size - 4;
  if (Crc32c(table, body) != Get(table + body, 4)) return false;
  const std::uint32_t count = Get(table + sizeof ChecksumTableMagic, 4);
  std::size_t pos = HeaderSize;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (body - pos < RowFixedSize) return false;
    const std::uint8_t* row = table + pos;
    const std::size_t name_length = Get(row + 8, 2);
    if (body - pos - RowFixedSize < name_length) return false;
    pos += RowFixedSize + name_length;
    if (visit(reinterpret_cast<const char*>(row + RowFixedSize), name_length, Get(row, 4),
              Get(row + 4, 4)))
      return true;
  }
  return pos == body;
}

}  // namespace

bool ReadChecksumTable(const std::uint8_t* table, std::size_t size,
                       std::vector<ChecksumRow>& rows) {
  std::vector<ChecksumRow> read;
  const bool whole = WalkTable(
      table, size,
      [&](const char* name, std::size_t length, std::uint32_t entry_size, std::uint32_t crc) {
        read.push_back({std::string(name, length), entry_size, crc});
        return false;
      });
  if (whole) rows = std::move(read);
  return whole;
}

bool EntryMatchesTable(const std::uint8_t* table, std::size_t table_size, std::string_view name,
                       const std::uint8_t* data, std::size_t size) {
  bool matches = false;
  const bool whole = WalkTable(
      table, table_size,
      [&](const char* stored, std::size_t length, std::uint32_t entry_size, std::uint32_t crc) {
        if (!fields::SameIgnoringCase(reinterpret_cast<const std::uint8_t*>(stored), length, name))
          return false;
        matches = entry_size == size && Crc32c(data, size) == crc;
        return true;
      });
  return whole && matches;
}

}  // namespace payload
