// Win32 backend of reading a file that others may read too, and of the last error's text.
#include <windows.h>

#include <string>

#include "platform/platform.h"
#include "platform/win32/error_text_win32.h"
#include "platform/win32/wide_win32.h"

namespace platform {

FileHandle FileOpenReadShared(const std::string& path) {
  // A running program is held by the loader for reading and executing: an open without sharing
  // fails on it, one that lets others read does not, and still nobody may write to it meanwhile.
  return reinterpret_cast<FileHandle>(CreateFileW(win32::Wide(path).c_str(), GENERIC_READ,
                                                  FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                                  FILE_ATTRIBUTE_NORMAL, nullptr));
}

std::string LastSystemErrorText() {
  return win32::SystemErrorText(GetLastError());
}

}  // namespace platform
