// Win32 backend of the file operations of the publisher tools.
#include <windows.h>

#include "platform/platform.h"
#include "platform/tool_files.h"

namespace platform {

bool FileExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool FileRename(const std::string& from, const std::string& to) {
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

std::int64_t FileSize(FileHandle handle) {
  LARGE_INTEGER size;
  if (GetFileType(reinterpret_cast<HANDLE>(handle)) != FILE_TYPE_DISK ||
      !GetFileSizeEx(reinterpret_cast<HANDLE>(handle), &size))
    return -1;
  return static_cast<std::int64_t>(size.QuadPart);
}

namespace {

// The volume and the index that tell a file apart from every other, through links or not.
bool Identify(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
  // No access asked for: the query works even on a file held open without sharing. A folder
  // needs the backup flag to be opened at all.
  const HANDLE handle =
      CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool known = GetFileInformationByHandle(handle, &info) != 0;
  (void)CloseHandle(handle);
  return known;
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
  BY_HANDLE_FILE_INFORMATION first{};
  BY_HANDLE_FILE_INFORMATION second{};
  return Identify(a, first) && Identify(b, second) &&
         first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
}

}  // namespace platform
