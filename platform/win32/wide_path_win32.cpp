// Win32 backend: a wide path (UTF-16, as the system's W functions take it) as UTF-8, a unit
// without its pair carried through (platform/unicode.h), so that the path names the same file.
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/win32/wide_win32.h"

namespace platform {

std::string PathFromWide(std::wstring_view path) {
  return win32::Narrow(path);
}

}  // namespace platform
