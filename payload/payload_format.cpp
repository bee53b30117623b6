// Reader and writer of the payload format; free of any OS call, so tools and fuzzers share it.
#include "payload/payload_format.h"

#include <cstring>

#include "payload/fields.h"

namespace payload {
namespace {

using fields::Get;
using fields::Put;
using fields::SameIgnoringCase;

// Checks the trailer and the directory and calls visit(record, kind, kind_length, name,
// name_length) for each record, until it answers true; answers false for a file without a whole
// payload or a record that points outside the entries' room.
template <class Visit>
bool WalkDirectory(const std::uint8_t* file, std::size_t file_size, Visit visit) {
  if (file == nullptr || file_size < TrailerSize) return false;
  const std::uint8_t* trailer = file + (file_size - TrailerSize);
  if (std::memcmp(trailer, TrailerMagic, sizeof TrailerMagic) != 0) return false;
  if (Crc32c(trailer, TrailerSize - 4) != Get(trailer + 28, 4)) return false;
  const std::uint64_t dir_offset = Get(trailer + 8, 8);
  const std::uint64_t dir_size = Get(trailer + 16, 4);
  const std::uint64_t count = Get(trailer + 20, 4);
  const std::uint64_t payload_end = file_size - TrailerSize;
  if (dir_offset > payload_end || dir_size != payload_end - dir_offset) return false;
  const std::uint8_t* dir = file + dir_offset;
  if (Crc32c(dir, static_cast<std::size_t>(dir_size)) != Get(trailer + 24, 4)) return false;

  std::uint64_t pos = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (dir_size - pos < RecordFixedSize) return false;
    const std::uint8_t* rec = dir + pos;
    EntryInfo info;
    info.offset = Get(rec, 8);
    info.size = Get(rec + 8, 8);
    info.crc = static_cast<std::uint32_t>(Get(rec + 16, 4));
    const std::uint64_t kind_len = Get(rec + 20, 2);
    const std::uint64_t name_len = Get(rec + 22, 2);
    pos += RecordFixedSize;
    if (dir_size - pos < kind_len + name_len) return false;
    const std::uint8_t* stored_kind = dir + pos;
    const std::uint8_t* stored_name = stored_kind + kind_len;
    pos += kind_len + name_len;
    // Entries lie in front of the directory.
    if (info.offset > dir_offset || info.size > dir_offset - info.offset) return false;
    if (visit(info, stored_kind, static_cast<std::size_t>(kind_len), stored_name,
              static_cast<std::size_t>(name_len)))
      return true;
  }
  return true;
}

}  // namespace

bool LocateEntry(const std::uint8_t* file, std::size_t file_size, std::string_view kind,
                 std::string_view name, const std::uint8_t*& data, std::size_t& size,
                 std::uint32_t& crc) {
  bool found = false;
  const bool whole = WalkDirectory(
      file, file_size,
      [&](const EntryInfo& info, const std::uint8_t* stored_kind, std::size_t kind_len,
          const std::uint8_t* stored_name, std::size_t name_len) {
        if (!SameIgnoringCase(stored_kind, kind_len, kind) ||
            !SameIgnoringCase(stored_name, name_len, name))
          return false;
        found = true;
        data = file + info.offset;
        size = static_cast<std::size_t>(info.size);
        crc = info.crc;
        return true;
      });
  return whole && found;
}

bool FindEntry(const std::uint8_t* file, std::size_t file_size, std::string_view kind,
               std::string_view name, const std::uint8_t*& data, std::size_t& size) {
  const std::uint8_t* bytes = nullptr;
  std::size_t length = 0;
  std::uint32_t crc = 0;
  if (!LocateEntry(file, file_size, kind, name, bytes, length, crc) || Crc32c(bytes, length) != crc)
    return false;
  data = bytes;
  size = length;
  return true;
}

bool ReadEntries(const std::uint8_t* file, std::size_t file_size, std::vector<EntryInfo>& entries) {
  std::vector<EntryInfo> read;
  const bool whole = WalkDirectory(
      file, file_size,
      [&](const EntryInfo& info, const std::uint8_t* stored_kind, std::size_t kind_len,
          const std::uint8_t* stored_name, std::size_t name_len) {
        read.push_back(info);
        read.back().kind.assign(reinterpret_cast<const char*>(stored_kind), kind_len);
        read.back().name.assign(reinterpret_cast<const char*>(stored_name), name_len);
        return false;
      });
  if (whole) entries = std::move(read);
  return whole;
}

std::string BuildDirectoryAndTrailer(const std::vector<EntryInfo>& entries,
                                     std::uint64_t directory_offset) {
  std::string dir;
  for (const EntryInfo& e : entries) {
    Put(dir, e.offset, 8);
    Put(dir, e.size, 8);
    Put(dir, e.crc, 4);
    Put(dir, e.kind.size(), 2);
    Put(dir, e.name.size(), 2);
    dir += e.kind;
    dir += e.name;
  }
  const auto* dir_bytes = reinterpret_cast<const std::uint8_t*>(dir.data());
  std::string trailer(TrailerMagic, sizeof TrailerMagic);
  Put(trailer, directory_offset, 8);
  Put(trailer, dir.size(), 4);
  Put(trailer, entries.size(), 4);
  Put(trailer, Crc32c(dir_bytes, dir.size()), 4);
  Put(trailer, Crc32c(reinterpret_cast<const std::uint8_t*>(trailer.data()), trailer.size()), 4);
  return dir + trailer;
}

}  // namespace payload
