// Inside the Win32 backend: the system's wide texts from and to the UTF-8 of the rest of the
// program (see platform/unicode.h).
#pragma once

#include <string>
#include <string_view>

#include "platform/unicode.h"

namespace platform::win32 {

// UTF-8 to the wide text that the W functions take. Bytes that are no valid UTF-8 become '?',
// which no file name may hold, so such a path fails instead of naming another file.
inline std::wstring Wide(std::string_view utf8) {
  std::u16string utf16;
  (void)unicode::ToUtf16(utf8, utf16);
  return std::wstring(utf16.begin(), utf16.end());
}

// A wide text of the system as UTF-8.
inline std::string Narrow(std::wstring_view wide) {
  const std::u16string utf16(wide.begin(), wide.end());
  return unicode::ToUtf8(utf16);
}

}  // namespace platform::win32
