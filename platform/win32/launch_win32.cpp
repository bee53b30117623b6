// Win32 backend of starting a program: the shell's verb, as asked.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <string>

#include "platform/platform.h"

namespace platform {

std::intptr_t ShellOpen(const std::string& verb, const std::string& file,
                        const std::string& parameters, const std::string& directory,
                        int show_mode) {
  return reinterpret_cast<std::intptr_t>(ShellExecuteA(
      nullptr, verb.c_str(), file.c_str(), parameters.c_str(), directory.c_str(), show_mode));
}

}  // namespace platform
