// The conversions at the Win32 seam, compiled once: every wide call of the backend goes through
// them, and the pre-installer has a size budget that a copy at each call would eat into.
#include "platform/win32/wide_win32.h"

#include "platform/unicode.h"

namespace platform::win32 {

std::wstring Wide(std::string_view utf8) {
  std::u16string utf16;
  (void)unicode::ToUtf16(utf8, utf16);
  return std::wstring(utf16.begin(), utf16.end());
}

std::string Narrow(std::wstring_view wide) {
  const std::u16string utf16(wide.begin(), wide.end());
  return unicode::ToUtf8(utf16);
}

}  // namespace platform::win32
