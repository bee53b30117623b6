// Win32 backend of listing a folder, for preinst; a file of its own so that hzl.exe, which never
// lists one, does not import the search functions.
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

}  // namespace platform
