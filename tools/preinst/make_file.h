// make_file: make's work on files, in memory that does not grow with the payload: the eight
// entries read from their files twice (first checked and summed, then copied into the program),
// the stub mapped (only its own part read), the program written through a temporary in its
// folder and read back through a mapping of its tables and one pass over its bytes, then put in
// place. The bytes are those MakePreinstaller gives for the same files.
#pragma once

#include <array>
#include <string>

#include "platform/tool_files.h"
#include "tools/preinst/publish.h"

namespace preinst {

// The largest stub make takes, without the payload of a finished pre-installer: ours are a few
// hundred kilobytes.
inline constexpr std::uint64_t MaxStub = std::uint64_t{64} << 20;

// Writes OUT from the stub and the eight files (by row). Throws InputError with the whole text
// of a bad input (naming the stub or the payload file), UsageError for Windows options given for
// a POSIX stub; every input is checked before OUT's temporary is made. Answers "" when OUT is in
// place, else why it could not be written (nothing left behind).
std::string MakeFile(const std::string& stub_path, const std::array<std::string, RowCount>& paths,
                     const std::string& out_path, const MakeOptions& options,
                     platform::TemporaryFile::Replace replace);

}  // namespace preinst
