// Win32 backend of FileReplace: MoveFileExW, which refuses a target held open without sharing.
#include <windows.h>

#include <string>

#include "platform/platform.h"
#include "platform/win32/wide_win32.h"

namespace platform {

bool FileReplace(const std::string& from, const std::string& to) {
  // Windows refuses to move a file over a read-only one (access denied), and the run would then
  // start the older file. A read-only file in the way is one of an earlier run, marked so by a
  // copy or by hand: ours to replace, so the mark goes first.
  const std::wstring wide_to = win32::Wide(to);
  const DWORD attributes = GetFileAttributesW(wide_to.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
      (attributes & FILE_ATTRIBUTE_READONLY) != 0)
    (void)SetFileAttributesW(wide_to.c_str(),
                             attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  return MoveFileExW(win32::Wide(from).c_str(), wide_to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace platform
