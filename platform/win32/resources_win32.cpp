// Win32 backend of the payload: the program's own resources, written out in one write.
#include <windows.h>

#include <climits>
#include <cstdint>
#include <string>

#include "payload/resource_checksums.h"
#include "payload/stub_marker.h"
#include "platform/messages.h"
#include "platform/platform.h"
#include "platform/win32/error_text_win32.h"
#include "platform/win32/wide_win32.h"

namespace platform {
namespace {

// Whether size bytes from data lie inside one section of the module's image, which the loader
// has mapped whole. The system takes a resource's place and size from its directory entry as
// they are: a damaged entry can point past the image, and reading it would fault.
bool InsideOneSection(HMODULE module, const void* data, std::size_t size) {
  const auto* image = reinterpret_cast<const std::uint8_t*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
  const auto* sections = reinterpret_cast<const IMAGE_SECTION_HEADER*>(
      reinterpret_cast<const std::uint8_t*>(&nt->OptionalHeader) +
      nt->FileHeader.SizeOfOptionalHeader);
  const auto at = reinterpret_cast<std::uintptr_t>(data);
  const auto base = reinterpret_cast<std::uintptr_t>(image);
  if (at < base) return false;
  const std::uintptr_t rva = at - base;
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
    const IMAGE_SECTION_HEADER& section = sections[i];
    const std::uintptr_t length =
        section.Misc.VirtualSize != 0 ? section.Misc.VirtualSize : section.SizeOfRawData;
    if (rva >= section.VirtualAddress && rva - section.VirtualAddress <= length)
      return size <= length - (rva - section.VirtualAddress);
  }
  return false;
}

// The bytes of the resource, or null when it is not there, cannot be loaded or does not lie
// inside the image.
const void* Load(HMODULE module, HRSRC found) {
  const HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
  const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (data == nullptr || !InsideOneSection(module, data, SizeofResource(module, found)))
    return nullptr;
  return data;
}

}  // namespace

ResourceEntry FindResourceEntry(std::string_view kind, std::string_view name) {
  // A read the compiler must make keeps the marker in the program for the publisher tool.
  (void)*static_cast<const volatile char*>(payload::StubMarker);
  // FindResourceW compares names without regard to case, and asks for no language.
  const std::string kind_text(kind);
  const std::string name_text(name);
  const std::wstring wide_kind = win32::Wide(kind_text);
  const HMODULE module = GetModuleHandleW(nullptr);
  const HRSRC found = FindResourceW(module, win32::Wide(name_text).c_str(), wide_kind.c_str());
  const void* data = Load(module, found);
  if (data == nullptr) throw EResNotFound(messages::ResourceNotFound(name_text));
  ResourceEntry entry;
  entry.data = static_cast<const std::uint8_t*>(data);
  entry.size = SizeofResource(module, found);
  // A program made by the publisher tool lists every FILE entry's size and CRC-32C in a table:
  // an entry that does not match it (or a table that cannot be read) is not found, as a damaged
  // entry of the appended payload is not on POSIX, so that nothing damaged is written or
  // started. A program without the table (made from a resource script) is taken as it is.
  const std::wstring table_name = win32::Wide(payload::ChecksumTableName);
  if (CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, wide_kind.c_str(), -1, table_name.c_str(),
                     -1) == CSTR_EQUAL) {
    const HRSRC table =
        FindResourceW(module, table_name.c_str(), win32::Wide(payload::ChecksumTableType).c_str());
    if (table != nullptr) {
      const void* rows = Load(module, table);
      // There, but not as the publisher wrote it: the program file was damaged on its way.
      if (rows == nullptr ||
          !payload::EntryMatchesTable(static_cast<const std::uint8_t*>(rows),
                                      SizeofResource(module, table), name, entry.data, entry.size))
        throw EResDamaged(messages::ResourceDamaged(name_text));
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
  if (size >= 0 && written == size) {
    FileClose(file);
    return;
  }
  // Read at once: the close and the removal below set errors of their own. A write that fell
  // short without an error met a full disk.
  DWORD error = size < 0 ? ERROR_FILE_TOO_LARGE : GetLastError();
  if (error == ERROR_SUCCESS) error = ERROR_DISK_FULL;
  FileClose(file);
  // A cut file would pass for the whole one with the next program that looks at it.
  FileDelete(path);
  // A code the system has no text for (wine lacks some) is named by its number.
  std::string reason = win32::SystemErrorText(error);
  if (reason.empty()) reason = "Systemfehler " + std::to_string(error);
  throw EWriteError(messages::CannotWrite(path, reason));
}

}  // namespace platform
