// The Win32 backend's lookup in a program that carries a checksum table: an entry is found only
// when the table lists it with its very size and CRC-32C; any other is not found, as a missing
// one is. (platform_win32_tests covers a program without a table, which takes entries as found.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

TEST(ChecksumTable, AnEntryIsFoundOnlyAsTheTableListsIt) {
  struct Case {
    const char* name;
    bool found;
  };
  const std::vector<Case> cases = {
      {"Test1", true},   // listed as stored
      {"TEST1", true},   // asked in another case
      {"Test2", false},  // listed with another size
      {"Test3", false},  // not listed
      {"Test4", false},  // listed with another CRC-32C
      {"Test5", false},  // not there at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.found) {
      const platform::ResourceEntry entry = platform::FindResourceEntry("FILE", c.name);
      EXPECT_EQ(entry.size, 30u);
    } else {
      try {
        (void)platform::FindResourceEntry("FILE", c.name);
        ADD_FAILURE() << "found";
      } catch (const platform::EResNotFound& error) {
        EXPECT_EQ(error.Message(), std::string("Ressource ") + c.name + " wurde nicht gefunden");
      }
    }
  }
}

TEST(ChecksumTable, OtherKindsAreNotChecked) {
  // The table covers the FILE entries only; the table itself is an entry of its own kind.
  EXPECT_GT(platform::FindResourceEntry("CRC32C", "FILE").size, 16u);
}

}  // namespace
