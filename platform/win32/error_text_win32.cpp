// Win32 backend: the system's texts for its error codes.
#include "platform/win32/error_text_win32.h"

#include <string_view>

#include "platform/win32/wide_win32.h"

namespace platform::win32 {

std::string SystemErrorText(DWORD error) {
  // The wide text, so that the system's own umlauts (or any other script) reach the UTF-8 of
  // the rest of the program whole, whatever the ANSI code page.
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string result =
      n > 0 && text != nullptr ? Narrow(std::wstring_view(text, n)) : std::string();
  if (text != nullptr) (void)LocalFree(text);
  while (!result.empty() &&
         (static_cast<unsigned char>(result.back()) <= ' ' || result.back() == '.'))
    result.pop_back();
  return result;
}

}  // namespace platform::win32
