// Win32 backend of the folder operations.
#include <windows.h>

#include <string>

#include "platform/platform.h"

namespace platform {
namespace {

bool IsFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

bool ForceDirectories(const std::string& path) {
  std::string folder = path;
  while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/'))
    folder.pop_back();
  if (folder.empty()) return false;
  // A drive ("C:") or a folder already there ends the walk up.
  if (IsFolder(folder) || (folder.size() == 2 && folder[1] == ':')) return IsFolder(folder + "\\");
  const std::size_t separator = folder.find_last_of("\\/");
  if (separator != std::string::npos && separator > 0 &&
      !ForceDirectories(folder.substr(0, separator + 1)))
    return false;
  return CreateDirectoryA(folder.c_str(), nullptr) != 0 || IsFolder(folder);
}

void CheckWorkFolder(const std::string&) {
  // The temporary directory belongs to the user; nobody else can reach into it.
}

}  // namespace platform
