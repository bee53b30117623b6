// Win32 backend of the folder operations.
#include <windows.h>

#include <string>

#include "platform/messages.h"
#include "platform/platform.h"
#include "platform/win32/error_text_win32.h"

namespace platform {
namespace {

bool IsFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

[[noreturn]] void Refuse(const std::string& path, const std::string& why) {
  throw EUnsafeFolder(messages::UnsafeWorkFolder(path, why));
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

void CheckWorkFolder(const std::string& path) {
  // A program run as SYSTEM or elevated may get a temporary directory that others can write
  // into (C:\Windows\Temp): a junction or a symbolic link planted under the folder's name there
  // would take every write of the run elsewhere. The folder must be a real directory.
  static HANDLE held = INVALID_HANDLE_VALUE;
  if (held != INVALID_HANDLE_VALUE) (void)CloseHandle(held);
  // Opened as itself, not where a link leads; held without FILE_SHARE_DELETE to the end of the
  // run, so that nobody can rename it away and put something else in its place meanwhile.
  held = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    Refuse(path, messages::IsALinkOrJunction);
  if (held == INVALID_HANDLE_VALUE) {
    // Missing (or no folder): the file creations report it with their own paths.
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
        error == ERROR_DIRECTORY || attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
      return;
    Refuse(path, messages::CannotBeOpened(win32::SystemErrorText(error)));
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(held, &info)) Refuse(path, messages::CannotBeChecked);
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    Refuse(path, messages::IsALinkOrJunction);
}

}  // namespace platform
