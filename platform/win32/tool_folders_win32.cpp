// Win32 backend of listing and making folders, for preinst; a file of its own so that hzl.exe,
// which does neither, does not import the search functions.
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/tool_files.h"
#include "platform/win32/wide_win32.h"

namespace platform {

bool ListFolder(const std::string& folder, std::vector<std::string>& names) {
  names.clear();
  const bool separated = !folder.empty() && (folder.back() == '\\' || folder.back() == '/');
  WIN32_FIND_DATAW found{};
  const HANDLE search =
      FindFirstFileW(win32::Wide(folder + (separated ? "*" : "\\*")).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  do {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(win32::Narrow(name));
  } while (FindNextFileW(search, &found) != 0);
  const DWORD error = GetLastError();
  (void)FindClose(search);
  SetLastError(error);
  return error == ERROR_NO_MORE_FILES;
}

bool MakeFolderPath(const std::string& path) {
  if (path.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  const std::wstring wide = win32::Wide(path);
  // Where the folders of the path begin: after a drive ("C:\"), after the server and share of a
  // network path ("\\server\share\"), else at the start.
  std::size_t first = 0;
  if (wide.size() >= 2 && wide[1] == L':') {
    first = wide.size() > 2 && (wide[2] == L'\\' || wide[2] == L'/') ? 3 : 2;
  } else if (wide.size() >= 2 && (wide[0] == L'\\' || wide[0] == L'/') &&
             (wide[1] == L'\\' || wide[1] == L'/')) {
    const std::size_t server = wide.find_first_of(L"\\/", 2);
    const std::size_t share =
        server == std::wstring::npos ? server : wide.find_first_of(L"\\/", server + 1);
    first = share == std::wstring::npos ? wide.size() : share + 1;
  } else if (!wide.empty() && (wide[0] == L'\\' || wide[0] == L'/')) {
    first = 1;
  }
  for (std::size_t end = wide.find_first_of(L"\\/", first);;
       end = wide.find_first_of(L"\\/", end + 1)) {
    const std::wstring folder = wide.substr(0, end);
    if (folder.size() > first && folder.back() != L'\\' && folder.back() != L'/' &&
        CreateDirectoryW(folder.c_str(), nullptr) == 0) {
      const DWORD error = GetLastError();
      const DWORD attributes = GetFileAttributesW(folder.c_str());
      if (error != ERROR_ALREADY_EXISTS || attributes == INVALID_FILE_ATTRIBUTES ||
          (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        SetLastError(error == ERROR_ALREADY_EXISTS ? ERROR_DIRECTORY : error);
        return false;
      }
    }
    if (end == std::wstring::npos) return true;
  }
}

}  // namespace platform
