// Win32 backend of the payload: the program's own resources, written out in one write.
#include <windows.h>

#include <climits>
#include <string>

#include "payload/resource_checksums.h"
#include "payload/stub_marker.h"
#include "platform/messages.h"
#include "platform/platform.h"
#include "platform/win32/error_text_win32.h"

namespace platform {
namespace {

// The bytes of the resource, or null when it is not there or cannot be loaded.
const void* Load(HMODULE module, HRSRC found) {
  const HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
  return loaded != nullptr ? LockResource(loaded) : nullptr;
}

}  // namespace

ResourceEntry FindResourceEntry(std::string_view kind, std::string_view name) {
  // A read the compiler must make keeps the marker in the program for the publisher tool.
  (void)*static_cast<const volatile char*>(payload::StubMarker);
  // FindResourceA compares names without regard to case, and asks for no language.
  const std::string kind_text(kind);
  const std::string name_text(name);
  const HMODULE module = GetModuleHandleA(nullptr);
  const HRSRC found = FindResourceA(module, name_text.c_str(), kind_text.c_str());
  const void* data = Load(module, found);
  if (data == nullptr) throw EResNotFound(messages::ResourceNotFound(name_text));
  ResourceEntry entry;
  entry.data = static_cast<const std::uint8_t*>(data);
  entry.size = SizeofResource(module, found);
  // A program made by the publisher tool lists every FILE entry's size and CRC-32C in a table:
  // an entry that does not match it (or a table that cannot be read) is not found, as a damaged
  // entry of the appended payload is not on POSIX, so that nothing damaged is written or
  // started. A program without the table (made from a resource script) is taken as it is.
  if (CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, kind_text.c_str(), -1,
                     payload::ChecksumTableName, -1) == CSTR_EQUAL) {
    const HRSRC table =
        FindResourceA(module, payload::ChecksumTableName, payload::ChecksumTableType);
    if (table != nullptr) {
      const void* rows = Load(module, table);
      if (rows == nullptr ||
          !payload::EntryMatchesTable(static_cast<const std::uint8_t*>(rows),
                                      SizeofResource(module, table), name, entry.data, entry.size))
        throw EResNotFound(messages::ResourceNotFound(name_text));
    }
  }
  return entry;
}

void SaveEntryToFile(const ResourceEntry& entry, const std::string& path) {
  const FileHandle file = FileCreate(path);
  if (file < 0) {
    const DWORD error = GetLastError();
    throw EFCreateError(messages::CannotCreate(path, win32::SystemErrorText(error)));
  }
  // One write, straight from the mapped image.
  const std::int32_t size =
      entry.size <= INT_MAX ? static_cast<std::int32_t>(entry.size) : std::int32_t{-1};
  const std::int32_t written = size >= 0 ? FileWrite(file, entry.data, size) : -1;
  FileClose(file);
  if (size < 0 || written != size) throw EWriteError(messages::WriteError);
}

}  // namespace platform
