// Win32 backend of the program's arguments, in a file of its own: the command-line tools take
// them, the pre-installer does not, and the linker takes a whole file or nothing.
#include <windows.h>
// After windows.h, which it needs: CommandLineToArgvW.
#include <shellapi.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/wide_win32.h"

namespace platform {

std::vector<std::string> ProgramArguments(int, char**) {
  // argv holds the command line in the ANSI code page, where a name of another script is lost
  // (best-fit letters or '?'): the wide command line is the one that holds it whole.
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return arguments;
  for (int i = 1; i < count; ++i)
    arguments.push_back(win32::Narrow(wide[i]));
  (void)LocalFree(wide);
  return arguments;
}

}  // namespace platform
