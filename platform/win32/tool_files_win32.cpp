// Win32 backend of the file operations of the publisher tools.
#include <windows.h>

#include "platform/platform.h"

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

}  // namespace platform
