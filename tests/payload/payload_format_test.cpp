// The payload format's reader against whole, damaged and cut-off payloads.
#include "payload/payload_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Built {
  std::string file;
  std::size_t stub_size = 0;
};

// A stub followed by the given entries of kind "FILE", as attach-payload lays them out.
Built Build(const std::vector<std::pair<std::string, std::string>>& entries) {
  Built b;
  b.file =
      "\x7f"
      "ELF stub bytes of a program";
  b.stub_size = b.file.size();
  std::vector<payload::EntryInfo> infos;
  for (const auto& [name, bytes] : entries) {
    payload::EntryInfo e;
    e.kind = "FILE";
    e.name = name;
    e.offset = b.file.size();
    e.size = bytes.size();
    e.crc = payload::Crc32c(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    infos.push_back(e);
    b.file += bytes;
  }
  b.file += payload::BuildDirectoryAndTrailer(infos, b.file.size());
  return b;
}

bool Find(const std::string& file, const std::string& kind, const std::string& name,
          std::string* got = nullptr) {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  const bool found = payload::FindEntry(reinterpret_cast<const std::uint8_t*>(file.data()),
                                        file.size(), kind, name, data, size);
  if (found && got != nullptr) got->assign(reinterpret_cast<const char*>(data), size);
  return found;
}

// LocateEntry: the entry FindEntry finds, with the CRC-32C its record holds, and its bytes left
// unchecked; what FindEntry refuses for a damaged directory or trailer it refuses too.
struct Located {
  bool found = false;
  std::string bytes;
  std::uint32_t crc = 0;
};
Located Locate(const std::string& file, const std::string& kind, const std::string& name) {
  Located l;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  l.found = payload::LocateEntry(reinterpret_cast<const std::uint8_t*>(file.data()), file.size(),
                                 kind, name, data, size, l.crc);
  if (l.found) l.bytes.assign(reinterpret_cast<const char*>(data), size);
  return l;
}

const std::vector<std::pair<std::string, std::string>> Eight = {
    {"TEST1", "first entry"}, {"TEST2", "2"},         {"TEST3", "Liesmich"}, {"TEST4", ""},
    {"TEST5", "five"},        {"TEST6", "six bytes"}, {"TEST7", "!HZL..."},  {"TEST8", "list"}};

TEST(PayloadFormat, FindsEveryEntryWithoutRegardToCase) {
  const Built b = Build(Eight);
  for (const auto& [name, bytes] : Eight) {
    std::string lower = name;
    for (char& c : lower)
      c = static_cast<char>(std::tolower(c));
    std::string got;
    ASSERT_TRUE(Find(b.file, "file", "Test" + name.substr(4), &got)) << name;
    EXPECT_EQ(got, bytes);
    EXPECT_TRUE(Find(b.file, "FILE", lower)) << lower;
  }
  for (const auto& [name, bytes] : Eight) {
    const Located l = Locate(b.file, "File", name);
    ASSERT_TRUE(l.found) << name;
    EXPECT_EQ(l.bytes, bytes);
    EXPECT_EQ(l.crc,
              payload::Crc32c(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  }
  EXPECT_FALSE(Locate(b.file, "FILE", "Test9").found);
  EXPECT_FALSE(Locate(b.file, "RCDATA", "TEST1").found);
  EXPECT_FALSE(Find(b.file, "FILE", "Test9"));
  EXPECT_FALSE(Find(b.file, "FILE", "TEST"));
  EXPECT_FALSE(Find(b.file, "FILE", "TEST10"));
  EXPECT_FALSE(Find(b.file, "RCDATA", "TEST1"));
}

TEST(PayloadFormat, ProgramWithoutPayloadFindsNothing) {
  EXPECT_FALSE(Find("", "FILE", "TEST1"));
  EXPECT_FALSE(Find(std::string(200, 'x'), "FILE", "TEST1"));
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  EXPECT_FALSE(payload::FindEntry(nullptr, 0, "FILE", "TEST1", data, size));
}

TEST(PayloadFormat, EveryCutOffFileFindsNothing) {
  const Built b = Build(Eight);
  for (std::size_t len = 0; len < b.file.size(); ++len) {
    EXPECT_FALSE(Find(b.file.substr(0, len), "FILE", "TEST1")) << "cut to " << len;
    EXPECT_FALSE(Locate(b.file.substr(0, len), "FILE", "TEST1").found) << "cut to " << len;
  }
}

TEST(PayloadFormat, AnyFlippedByteOutsideTheStubIsCaught) {
  // A flipped byte in an entry makes that entry fail its check and leaves the others; one in the
  // directory or the trailer makes the whole payload unreadable. LocateEntry still locates the
  // damaged entry, with the CRC-32C of its undamaged bytes, which its bytes no longer give.
  const Built b = Build(Eight);
  std::size_t entries_end = b.stub_size;
  for (const auto& e : Eight)
    entries_end += e.second.size();
  for (std::size_t at = b.stub_size; at < b.file.size(); ++at) {
    std::string damaged = b.file;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x20);
    std::size_t start = b.stub_size;
    for (const auto& [name, bytes] : Eight) {
      const bool inside = at >= start && at < start + bytes.size();
      const bool expect_found = at < entries_end && !inside;
      EXPECT_EQ(Find(damaged, "FILE", name), expect_found) << name << " flip at " << at;
      const Located l = Locate(damaged, "FILE", name);
      ASSERT_EQ(l.found, at < entries_end) << name << " flip at " << at;
      if (l.found) {
        EXPECT_EQ(l.crc, payload::Crc32c(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                         bytes.size()));
        EXPECT_EQ(l.bytes == bytes, !inside) << name << " flip at " << at;
      }
      start += bytes.size();
    }
  }
}

TEST(PayloadFormat, OffsetsBeyondTheFileAreRefused) {
  // A directory whose record points past the entries, rebuilt with valid checks around it.
  std::string file = "stub";
  payload::EntryInfo e;
  e.kind = "FILE";
  e.name = "TEST1";
  e.offset = 2;
  e.size = 1000;  // runs into and past the directory
  e.crc = 0;
  file += payload::BuildDirectoryAndTrailer({e}, file.size());
  EXPECT_FALSE(Find(file, "FILE", "TEST1"));
  e.offset = ~std::uint64_t{0};
  e.size = 2;
  std::string wrap = "stub" + payload::BuildDirectoryAndTrailer({e}, 4);
  EXPECT_FALSE(Find(wrap, "FILE", "TEST1"));
}

}  // namespace

namespace {

TEST(PayloadFormat, ReadEntriesListsTheDirectoryAndRefusesAnyDamageToIt) {
  const Built b = Build(Eight);
  const auto* file = reinterpret_cast<const std::uint8_t*>(b.file.data());
  std::vector<payload::EntryInfo> entries;
  ASSERT_TRUE(payload::ReadEntries(file, b.file.size(), entries));
  ASSERT_EQ(entries.size(), Eight.size());
  std::size_t offset = b.stub_size;
  for (std::size_t i = 0; i < Eight.size(); ++i) {
    EXPECT_EQ(entries[i].kind, "FILE");
    EXPECT_EQ(entries[i].name, Eight[i].first);
    EXPECT_EQ(entries[i].offset, offset);
    EXPECT_EQ(b.file.substr(static_cast<std::size_t>(entries[i].offset),
                            static_cast<std::size_t>(entries[i].size)),
              Eight[i].second);
    offset += Eight[i].second.size();
  }
  // Every byte of the directory and the trailer is covered by a check; the entries' own bytes
  // are not read here.
  for (std::size_t at = offset; at < b.file.size(); ++at) {
    std::string damaged = b.file;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x01);
    std::vector<payload::EntryInfo> kept = {payload::EntryInfo{}};
    EXPECT_FALSE(payload::ReadEntries(reinterpret_cast<const std::uint8_t*>(damaged.data()),
                                      damaged.size(), kept))
        << "byte " << at;
    EXPECT_EQ(kept.size(), 1u) << "entries left alone on failure";
  }
  for (std::size_t cut = 0; cut < b.file.size(); ++cut)
    EXPECT_FALSE(payload::ReadEntries(file, cut, entries)) << "cut at " << cut;
}

}  // namespace
