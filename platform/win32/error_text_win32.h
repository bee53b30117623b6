// Inside the Win32 backend: the system's text for an error code.
#pragma once

#include <windows.h>

#include <string>

namespace platform::win32 {

// The system's text for an error code, without the trailing line break and full stop.
std::string SystemErrorText(DWORD error);

}  // namespace platform::win32
