// The payload table: the eight entries the pre-installer carries, in the order it writes them.
//
// This is the one place the table is written. The driver and preinst use it as it stands, and
// the build reads its rows from here (cmake/payload_table.cmake: one row a line, in exactly the
// form below) to make the demo payload and the tests' payload_table.txt; a row written another
// way fails the configure step.
#pragma once

#include <array>
#include <cstddef>

namespace Setup_Brimvale {

// The kind of the entries' resources in the Windows program.
inline constexpr const char* ResourceKind = "FILE";

// What an entry is to the pre-installer: only the setup program's container is expanded (into
// Setup.exe, after all eight are written); every other entry is written as it is stored.
enum class EntryForm {
  Container,       // a "!HZL" container, which the setup program expands
  SetupContainer,  // the setup program, as a container: the one the pre-installer expands
  Plain,           // a plain file (a text, the setup program's settings)
};

// One row: the entry's resource name (as the driver asks for it; preinst stores it upper
// case), its file name in the work folder, and its form.
struct TPayloadRow {
  const char* ResourceName;
  const char* FileName;
  EntryForm Form;
};

inline constexpr std::array<TPayloadRow, 8> PayloadTable = {{
    {"Test1", "brimvale.ex_", EntryForm::Container},    // the product's program
    {"Test2", "brimvale.ch_", EntryForm::Container},    // the product's help
    {"Test3", "Liesmich.txt", EntryForm::Plain},        // German read-me
    {"Test4", "Vertrag.txt", EntryForm::Plain},         // German licence agreement
    {"Test5", "eztw32.DL_", EntryForm::Container},      // a program library
    {"Test6", "gdiplus.dl_", EntryForm::Container},     // a program library
    {"Test7", "Setup.ex_", EntryForm::SetupContainer},  // the setup program
    {"Test8", "Setup.lst", EntryForm::Plain},           // the setup program's settings
}};

// The row of the setup program's container: the one row of that form.
inline constexpr std::size_t SetupContainerRow = [] {
  std::size_t found = PayloadTable.size();
  for (std::size_t row = 0; row < PayloadTable.size(); ++row)
    if (PayloadTable[row].Form == EntryForm::SetupContainer) {
      if (found != PayloadTable.size()) throw "two rows of the setup program's container";
      found = row;
    }
  if (found == PayloadTable.size()) throw "no row of the setup program's container";
  return found;
}();

}  // namespace Setup_Brimvale
