// The Win32 backend's lookup in a program that carries a checksum table: an entry is found only
// when the table lists it with its very size and CRC-32C; any other is damaged, which is told
// apart from a missing one. (platform_win32_tests covers a program without a table, which takes
// entries as found.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

TEST(ChecksumTable, AnEntryIsFoundOnlyAsTheTableListsIt) {
  enum class Outcome { Found, Damaged, Missing };
  struct Case {
    const char* name;
    Outcome outcome;
  };
  const std::vector<Case> cases = {
      {"Test1", Outcome::Found},    // listed as stored
      {"TEST1", Outcome::Found},    // asked in another case
      {"Test2", Outcome::Damaged},  // listed with another size
      {"Test3", Outcome::Damaged},  // not listed
      {"Test4", Outcome::Damaged},  // listed with another CRC-32C
      {"Test5", Outcome::Missing},  // not there at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.outcome == Outcome::Found) {
      const platform::ResourceEntry entry = platform::FindResourceEntry("FILE", c.name);
      EXPECT_EQ(entry.size, 30u);
      continue;
    }
    try {
      (void)platform::FindResourceEntry("FILE", c.name);
      ADD_FAILURE() << "found";
    } catch (const platform::EResDamaged& error) {
      EXPECT_EQ(c.outcome, Outcome::Damaged) << error.Message();
      EXPECT_EQ(error.Message(), std::string("Ressource ") + c.name +
                                     " ist beschädigt. Bitte laden Sie das Installationsprogramm "
                                     "neu herunter");
    } catch (const platform::EResNotFound& error) {
      EXPECT_EQ(c.outcome, Outcome::Missing) << error.Message();
      EXPECT_EQ(error.Message(), std::string("Ressource ") + c.name + " wurde nicht gefunden");
    }
  }
}

TEST(ChecksumTable, OtherKindsAreNotChecked) {
  // The table covers the FILE entries only; the table itself is an entry of its own kind.
  EXPECT_GT(platform::FindResourceEntry("CRC32C", "FILE").size, 16u);
}

}  // namespace
