// Win32 backend of the folder operations.
#include <windows.h>

#include <memory>
#include <string>

#include "platform/messages.h"
#include "platform/platform.h"
#include "platform/win32/error_text_win32.h"
#include "platform/win32/folder_security_win32.h"
#include "platform/win32/wide_win32.h"

namespace platform {
namespace {

bool IsFolder(const wchar_t* path) {
  const DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

[[noreturn]] void Refuse(const std::string& path, const std::string& why) {
  throw EUnsafeFolder(messages::UnsafeWorkFolder(path, why));
}

bool MakeFolders(const std::wstring& path, PSECURITY_DESCRIPTOR rights) {
  std::wstring folder = path;
  while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/'))
    folder.pop_back();
  if (folder.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  // A drive ("C:") or a folder already there ends the walk up.
  if (folder.size() == 2 && folder[1] == L':') {
    const wchar_t root[] = {folder[0], L':', L'\\', L'\0'};
    return IsFolder(root);
  }
  if (IsFolder(folder.c_str())) return true;
  const std::size_t separator = folder.find_last_of(L"\\/");
  if (separator != std::wstring::npos && separator > 0 &&
      !MakeFolders(folder.substr(0, separator + 1), rights))
    return false;
  SECURITY_ATTRIBUTES attributes{sizeof attributes, rights, FALSE};
  if (CreateDirectoryW(folder.c_str(), &attributes)) return true;
  // Made by someone else meanwhile counts; otherwise the caller gets the reason it failed.
  const DWORD error = GetLastError();
  if (IsFolder(folder.c_str())) return true;
  SetLastError(error);
  return false;
}

}  // namespace

bool ForceDirectories(const std::string& path) {
  // Every folder made here gets rights of its own: one made in a shared temporary directory
  // would otherwise inherit the rights that all users have there. Without them, no folder.
  win32::CallerStorage storage;
  win32::Caller caller;
  win32::PrivateFolderRights rights;
  if (!win32::CurrentCaller(storage, caller) ||
      !win32::MakePrivateFolderRights(caller.user, rights))
    return false;
  return MakeFolders(win32::Wide(path), &rights.descriptor);
}

void CheckWorkFolder(const std::string& path) {
  // A program run as SYSTEM or elevated may get a temporary directory that others can write
  // into (C:\Windows\Temp): a junction or a symbolic link planted under the folder's name there
  // would take every write of the run elsewhere, and a real folder planted there, or one that
  // inherits the shared directory's rights, lets its owner swap Setup.exe before it is started.
  // The folder must be a real directory whose rights only the user (and the system's own
  // accounts) hold.
  static HANDLE held = INVALID_HANDLE_VALUE;
  if (held != INVALID_HANDLE_VALUE) (void)CloseHandle(held);
  const std::wstring wide = win32::Wide(path);
  // Opened as itself, not where a link leads; held without FILE_SHARE_DELETE to the end of the
  // run, so that nobody can rename it away and put something else in its place meanwhile. Its
  // rights are read from this very handle, not by the path once more.
  held = CreateFileW(wide.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  const DWORD error = GetLastError();
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    Refuse(path, messages::IsALinkOrJunction);
  if (held == INVALID_HANDLE_VALUE) {
    // Missing (or no folder): the file creations report it with their own paths.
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
  // A file under the folder's name: the file creations inside it fail and say so.
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return;

  const SECURITY_INFORMATION wanted = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  DWORD needed = 0;
  (void)GetKernelObjectSecurity(held, wanted, nullptr, 0, &needed);
  const std::unique_ptr<unsigned char[]> descriptor(new unsigned char[needed]);
  if (needed == 0 || !GetKernelObjectSecurity(held, wanted, descriptor.get(), needed, &needed))
    Refuse(path, messages::CannotBeChecked);
  win32::CallerStorage storage;
  win32::Caller caller;
  if (!win32::CurrentCaller(storage, caller)) Refuse(path, messages::CannotBeChecked);
  if (const char* reason = win32::JudgeFolderSecurity(descriptor.get(), caller))
    Refuse(path, reason);
}

}  // namespace platform
