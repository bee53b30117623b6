// Inside the Win32 backend: the system's wide texts from and to the UTF-8 of the rest of the
// program (see platform/unicode.h).
#pragma once

#include <string>
#include <string_view>

namespace platform::win32 {

// UTF-8 to the wide text that the W functions take. Bytes that are no valid UTF-8 become '?',
// which no file name may hold, so such a path fails instead of naming another file.
std::wstring Wide(std::string_view utf8);

// A wide text of the system as UTF-8.
std::string Narrow(std::wstring_view wide);

}  // namespace platform::win32
