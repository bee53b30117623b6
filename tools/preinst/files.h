// files: what preinst's commands read, through the platform's file calls: Unicode paths on
// Windows, and the same sharing with other readers on every system.
#pragma once

#include <array>
#include <string>

#include "platform/platform.h"
#include "tools/preinst/bytes.h"
#include "tools/preinst/publish.h"

namespace preinst {

// The eight files' paths by row in a folder that holds them under their file names (matched
// without regard to case, each once). Throws InputError.
std::array<std::string, RowCount> PathsFromFolder(const std::string& folder);

// The eight files' bytes by row. Throws InputError for a file that is not a regular, readable
// file (MakePreinstaller checks the containers).
std::array<Bytes, RowCount> ReadPayload(const std::array<std::string, RowCount>& paths);

// The handle of a regular file opened for reading, shared with other readers as every tool reads
// (platform::FileOpenInput); throws InputError naming what_for and path when it cannot be opened
// or is no regular file. The caller closes it.
platform::FileHandle OpenInput(const std::string& path, const std::string& what_for);

// Why no temporary could be made for OUT at path, for "cannot write OUT: ...".
std::string TemporaryRefusal(const std::string& path);

// The whole file; throws InputError naming what_for and path when it cannot be read.
Bytes ReadFile(const std::string& path, const std::string& what_for);

// Writes all size bytes to the handle, 1 MiB a call; false on a failure (LastErrorText tells why)
// or a write that falls short.
bool WriteAll(platform::FileHandle handle, const std::uint8_t* data, std::size_t size);

}  // namespace preinst
