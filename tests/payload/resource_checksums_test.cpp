// The checksum table of the Windows FILE resources: rows found without regard to case, an entry
// accepted only with its very size and bytes, and a damaged or cut-off table matching nothing.
#include "payload/resource_checksums.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "payload/crc32c.h"

namespace {

// TEST2 is empty on purpose, so the table also holds a row of size 0.
const std::vector<std::pair<std::string, std::string>> Entries = {
    {"TEST1", "first entry"}, {"TEST2", ""}, {"TEST7", "!HZL container bytes"}};

// Rows keep the order of Entries, which ReadsBackWhatWasBuilt relies on when it compares the two
// by index.
std::string Table() {
  std::vector<payload::ChecksumRow> rows;
  for (const auto& [name, bytes] : Entries)
    rows.push_back(
        {name, static_cast<std::uint32_t>(bytes.size()),
         payload::Crc32c(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())});
  return payload::BuildChecksumTable(rows);
}

bool Matches(const std::string& table, const std::string& name, const std::string& bytes) {
  return payload::EntryMatchesTable(
      reinterpret_cast<const std::uint8_t*>(table.data()), table.size(), name,
      reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

TEST(ResourceChecksums, ReadsBackWhatWasBuilt) {
  const std::string table = Table();
  std::vector<payload::ChecksumRow> rows;
  ASSERT_TRUE(payload::ReadChecksumTable(reinterpret_cast<const std::uint8_t*>(table.data()),
                                         table.size(), rows));
  // Must stop the test on a mismatch, because the loop below indexes Entries with the row count.
  ASSERT_EQ(rows.size(), Entries.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].name, Entries[i].first);
    EXPECT_EQ(rows[i].size, Entries[i].second.size());
  }
}

TEST(ResourceChecksums, AnEntryMatchesOnlyWithItsOwnNameSizeAndBytes) {
  const std::string table = Table();
  struct Case {
    const char* what;
    std::string name, bytes;
    bool matches;
  };
  // The wrong contents fail in different ways: "first entrz" has the stored 11 bytes, so only its
  // CRC-32C tells it apart, while "first entry!" has 12 and "first entr" 10. "TEST" guards against
  // a lookup that compares only the leading characters.
  const std::vector<Case> cases = {
      {"as stored", "TEST1", "first entry", true},
      {"asked in another case", "Test1", "first entry", true},
      {"empty entry", "test2", "", true},
      {"one byte changed", "TEST1", "first entrz", false},
      {"one byte more", "TEST1", "first entry!", false},
      {"cut short", "TEST1", "first entr", false},
      {"another entry's bytes", "TEST7", "first entry", false},
      {"a name the table lacks", "TEST3", "first entry", false},
      {"a name's prefix", "TEST", "first entry", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Matches(table, c.name, c.bytes), c.matches) << c.what;
}

TEST(ResourceChecksums, ADamagedOrCutOffTableMatchesNothing) {
  const std::string table = Table();
  for (std::size_t at = 0; at < table.size(); ++at) {
    std::string damaged = table;
    // Flipping this one bit turns a letter into its other case, 'T' (0x54) into 't' (0x74). A
    // lookup without regard to case would still find such a name, so the refusal has to come from
    // a check over the table itself. Damage in the rows of other entries must be refused as well.
    damaged[at] = static_cast<char>(damaged[at] ^ 0x20);
    EXPECT_FALSE(Matches(damaged, "TEST1", "first entry")) << "byte " << at;
    std::vector<payload::ChecksumRow> rows;
    EXPECT_FALSE(payload::ReadChecksumTable(reinterpret_cast<const std::uint8_t*>(damaged.data()),
                                            damaged.size(), rows))
        << "byte " << at;
  }
  // The cuts run from an empty table to one that lacks only its last byte.
  for (std::size_t cut = 0; cut < table.size(); ++cut)
    EXPECT_FALSE(Matches(table.substr(0, cut), "TEST1", "first entry")) << "cut at " << cut;
  // The size passed in has to be exactly the table's: a surplus byte is refused even though the
  // table before it is whole.
  EXPECT_FALSE(Matches(table + "x", "TEST1", "first entry")) << "a byte behind it";
  EXPECT_FALSE(payload::EntryMatchesTable(nullptr, 0, "TEST1", nullptr, 0));
}

}  // namespace
