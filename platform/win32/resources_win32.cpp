// Win32 backend of the payload: the program's own resources, written out in one write.
#include <windows.h>

#include <climits>
#include <string>

#include "payload/stub_marker.h"
#include "platform/messages.h"
#include "platform/platform.h"
#include "platform/win32/error_text_win32.h"

namespace platform {
ResourceEntry FindResourceEntry(std::string_view kind, std::string_view name) {
  // A read the compiler must make keeps the marker in the program for the publisher tool.
  (void)*static_cast<const volatile char*>(payload::StubMarker);
  // FindResourceA compares names without regard to case, and asks for no language.
  const std::string kind_text(kind);
  const std::string name_text(name);
  const HMODULE module = GetModuleHandleA(nullptr);
  const HRSRC found = FindResourceA(module, name_text.c_str(), kind_text.c_str());
  const HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
  const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (data == nullptr) throw EResNotFound(messages::ResourceNotFound(name_text));
  ResourceEntry entry;
  entry.data = static_cast<const std::uint8_t*>(data);
  entry.size = SizeofResource(module, found);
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
