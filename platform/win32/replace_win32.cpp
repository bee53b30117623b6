// Win32 backend of FileReplace: MoveFileEx, which refuses a target held open without sharing.
#include <windows.h>

#include <string>

#include "platform/platform.h"

namespace platform {

bool FileReplace(const std::string& from, const std::string& to) {
  return MoveFileExA(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace platform
