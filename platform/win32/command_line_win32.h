// Inside the Win32 backend: a program's arguments written as one command line.
#pragma once

#include <string>
#include <vector>

namespace platform::win32 {

// The arguments joined by spaces, each quoted so that CommandLineToArgvW (and the C run time's
// start-up) splits the result into exactly these arguments again: an argument without spaces,
// tabs, line breaks or quotes is written as it is; any other, and an empty one, in double quotes,
// a quote inside as \", and backslashes doubled where they stand before a quote or at the end.
// Works on UTF-8 as it is (every byte that matters is ASCII). No arguments give "".
std::string QuoteCommandLine(const std::vector<std::string>& arguments);

}  // namespace platform::win32
