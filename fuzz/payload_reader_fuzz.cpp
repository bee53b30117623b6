// Fuzz target: the payload directory reader over arbitrary program-file tails.
//
// Input: one control byte, then the file. Random bytes almost never carry valid checksums, so
// the control byte can repair them before the reader sees the file (bit 0: the trailer's,
// bit 1: the directory's, bit 2: every entry's whose range lies in the file); the reader then
// meets well-checked but hostile offsets, sizes, counts and names. Properties, for the eight
// payload names and a few others, asked in two spellings:
// - an entry found lies wholly inside the file, in front of the directory, and its bytes match
//   the checksum its record holds;
// - the spelling of kind and name does not change the answer;
// - a lookup allocates nothing.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/alloc_count.h"
#include "fuzz/check.h"
#include "payload/payload_format.h"

namespace {

using fuzzsupport::Require;

std::uint64_t Get(const std::uint8_t* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i)
    v = (v << 8) | p[i];
  return v;
}

void Set(std::uint8_t* p, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i)
    p[i] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF);
}

struct Directory {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint64_t count = 0;
  bool inside = false;  // the directory's range lies in the file, in front of the trailer
};

Directory ReadTrailer(const std::uint8_t* file, std::size_t size) {
  Directory d;
  if (size < payload::TrailerSize) return d;
  const std::uint8_t* trailer = file + size - payload::TrailerSize;
  d.offset = Get(trailer + 8, 8);
  d.size = Get(trailer + 16, 4);
  d.count = Get(trailer + 20, 4);
  const std::uint64_t end = size - payload::TrailerSize;
  d.inside = d.offset <= end && d.size <= end - d.offset;
  return d;
}

// Makes the checksums the control byte asks for right, in place.
void Repair(std::uint8_t control, std::uint8_t* file, std::size_t size) {
  if (size < payload::TrailerSize) return;
  std::uint8_t* trailer = file + size - payload::TrailerSize;
  const Directory d = ReadTrailer(file, size);
  if ((control & 4) != 0 && d.inside) {
    std::uint64_t pos = 0;
    for (std::uint64_t i = 0; i < d.count && d.size - pos >= payload::RecordFixedSize; ++i) {
      std::uint8_t* rec = file + d.offset + pos;
      const std::uint64_t offset = Get(rec, 8);
      const std::uint64_t length = Get(rec + 8, 8);
      if (offset <= size && length <= size - offset)
        Set(rec + 16, payload::Crc32c(file + offset, static_cast<std::size_t>(length)), 4);
      pos += payload::RecordFixedSize + Get(rec + 20, 2) + Get(rec + 22, 2);
      if (pos > d.size) break;
    }
  }
  if ((control & 2) != 0 && d.inside)
    Set(trailer + 24, payload::Crc32c(file + d.offset, static_cast<std::size_t>(d.size)), 4);
  if ((control & 1) != 0) Set(trailer + 28, payload::Crc32c(trailer, payload::TrailerSize - 4), 4);
}

// Whether a record of the directory names this range with this checksum.
bool RecordHolds(const std::uint8_t* file, std::size_t size, const std::uint8_t* data,
                 std::size_t length, std::uint32_t crc) {
  const Directory d = ReadTrailer(file, size);
  std::uint64_t pos = 0;
  for (std::uint64_t i = 0; i < d.count && d.size - pos >= payload::RecordFixedSize; ++i) {
    const std::uint8_t* rec = file + d.offset + pos;
    if (Get(rec, 8) == static_cast<std::uint64_t>(data - file) && Get(rec + 8, 8) == length &&
        Get(rec + 16, 4) == crc)
      return true;
    pos += payload::RecordFixedSize + Get(rec + 20, 2) + Get(rec + 22, 2);
    if (pos > d.size) break;
  }
  return false;
}

struct Lookup {
  bool found = false;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
};

Lookup Find(const std::uint8_t* file, std::size_t size, const char* kind, const std::string& name) {
  Lookup l;
  fuzzsupport::StartCountingAllocations();
  l.found = payload::FindEntry(file, size, kind, name, l.data, l.size);
  const fuzzsupport::AllocationCount counted = fuzzsupport::StopCountingAllocations();
  Require(counted.obtained == 0, "a lookup allocates nothing");
  return l;
}

struct Location {
  bool found = false;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::uint32_t crc = 0;
};

Location Locate(const std::uint8_t* file, std::size_t size, const char* kind,
                const std::string& name) {
  Location l;
  fuzzsupport::StartCountingAllocations();
  l.found = payload::LocateEntry(file, size, kind, name, l.data, l.size, l.crc);
  const fuzzsupport::AllocationCount counted = fuzzsupport::StopCountingAllocations();
  Require(counted.obtained == 0, "a location allocates nothing");
  return l;
}

const char* const kNames[] = {"Test1", "Test2", "Test3", "Test4", "Test5",
                              "Test6", "Test7", "Test8", "",      "Setup.exe"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t control = data[0];
  const std::size_t file_size = size - 1;
  // The file at the very end of an allocation of its exact size, so a read past it is caught.
  const std::unique_ptr<std::uint8_t[]> file(new std::uint8_t[file_size]);
  if (file_size > 0) std::memcpy(file.get(), data + 1, file_size);
  Repair(control, file.get(), file_size);

  for (const char* name : kNames) {
    const Lookup l = Find(file.get(), file_size, "FILE", name);
    std::string upper = name;
    for (char& c : upper)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    const Lookup u = Find(file.get(), file_size, "file", upper);
    // LocateEntry is FindEntry without the check of the bytes: whatever it locates lies where
    // FindEntry would take it from, and FindEntry finds it exactly when the bytes match.
    const Location at = Locate(file.get(), file_size, "FILE", name);
    if (at.found)
      Require(at.data >= file.get() && at.size <= file_size &&
                  static_cast<std::size_t>(at.data - file.get()) <= file_size - at.size,
              "a located entry lies inside the file");
    Require(l.found == (at.found && payload::Crc32c(at.data, at.size) == at.crc),
            "an entry is found exactly when it is located and its bytes pass its check");
    Require(!l.found || (l.data == at.data && l.size == at.size),
            "a found entry is the located one");
    Require(l.found == u.found && l.data == u.data && l.size == u.size,
            "names and kinds match without regard to case");
    if (!l.found) continue;
    const Directory d = ReadTrailer(file.get(), file_size);
    Require(l.data >= file.get() && l.size <= file_size &&
                static_cast<std::size_t>(l.data - file.get()) <= file_size - l.size,
            "a found entry lies inside the file");
    Require(d.inside && static_cast<std::uint64_t>(l.data - file.get()) + l.size <= d.offset,
            "a found entry lies in front of the directory");
    Require(RecordHolds(file.get(), file_size, l.data, l.size, payload::Crc32c(l.data, l.size)),
            "a found entry passes the checksum of its record");
  }
  return 0;
}
