// The payload table as compiled (payload/payload_table.h) against the rows the build read from the
// same header by regex (payload_table.txt, made by cmake/payload_table.cmake): the demo payload,
// the pre-installers the build makes and every script test take their rows from that file, so a
// row the regex reads otherwise than the compiler would go unnoticed everywhere else. And what a
// table must be for preinst and the driver to work at all.
#include "payload/payload_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "driver/Setup_Brimvale.h"

namespace {

using Setup_Brimvale::EntryForm;
using Setup_Brimvale::PayloadTable;

const char* FormName(EntryForm form) {
  switch (form) {
    case EntryForm::Container:
      return "Container";
    case EntryForm::SetupContainer:
      return "SetupContainer";
    case EntryForm::Plain:
      return "Plain";
  }
  return "?";
}

std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

TEST(PayloadTable, TheBuildReadsTheRowsTheCompilerSees) {
  std::ifstream in(PREINST_PAYLOAD_TABLE_FILE);
  ASSERT_TRUE(in) << PREINST_PAYLOAD_TABLE_FILE;
  std::vector<std::string> read;
  for (std::string line; std::getline(in, line);)
    read.push_back(line);
  std::vector<std::string> compiled;
  for (const auto& row : PayloadTable) {
    std::ostringstream line;
    line << row.ResourceName << ' ' << row.FileName << ' ' << FormName(row.Form);
    compiled.push_back(line.str());
  }
  EXPECT_EQ(read, compiled);
}

TEST(PayloadTable, NamesAreUniqueWithoutRegardToCase) {
  // preinst takes NAME=FILE and a folder's files without regard to case, and the resources are
  // found so too: two names equal but for case would be one entry.
  std::set<std::string> resources, files;
  for (const auto& row : PayloadTable) {
    EXPECT_TRUE(resources.insert(Upper(row.ResourceName)).second) << row.ResourceName;
    EXPECT_TRUE(files.insert(Upper(row.FileName)).second) << row.FileName;
    // A name is one word of the command line and of the tests' table file.
    EXPECT_EQ(std::string(row.ResourceName).find_first_of(" =\t"), std::string::npos);
    EXPECT_EQ(std::string(row.FileName).find_first_of(" /\\\t"), std::string::npos);
  }
}

TEST(PayloadTable, TheSetupContainerIsTheOneTheDriverExpands) {
  std::size_t setup_rows = 0;
  for (const auto& row : PayloadTable)
    setup_rows += row.Form == EntryForm::SetupContainer ? 1 : 0;
  EXPECT_EQ(setup_rows, 1U);
  EXPECT_EQ(PayloadTable[Setup_Brimvale::SetupContainerRow].Form, EntryForm::SetupContainer);
  EXPECT_STREQ(Setup_Brimvale::SetupContainerName,
               PayloadTable[Setup_Brimvale::SetupContainerRow].FileName);
  // Its expanded program is written beside it and must not overwrite another entry.
  for (const auto& row : PayloadTable)
    EXPECT_NE(Upper(row.FileName), Upper(Setup_Brimvale::SetupProgramName)) << row.FileName;
}

}  // namespace
