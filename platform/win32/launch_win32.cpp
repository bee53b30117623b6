// Win32 backend of starting a program: the shell's verb, as asked, through the wide API.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/command_line_win32.h"
#include "platform/win32/error_text_win32.h"
#include "platform/win32/wide_win32.h"

namespace platform {

namespace {

// Why the last ShellOpen failed, for ShellOpenErrorText.
DWORD last_error = 0;

// One conversion for the four texts, made once in the program rather than at every call.
[[gnu::noinline]] std::wstring ToWide(const std::string& text) {
  return win32::Wide(text);
}

}  // namespace

std::intptr_t ShellOpen(const std::string& verb, const std::string& file,
                        const std::vector<std::string>& arguments, const std::string& directory,
                        int show_mode) {
  // The wide call: paths and arguments outside the ANSI code page reach the program whole.
  const std::wstring wide_verb = ToWide(verb);
  const std::wstring wide_file = ToWide(file);
  const std::wstring parameters = ToWide(win32::QuoteCommandLine(arguments));
  const std::wstring wide_directory = ToWide(directory);
  SetLastError(ERROR_SUCCESS);
  const auto result = reinterpret_cast<std::intptr_t>(
      ShellExecuteW(nullptr, wide_verb.c_str(), wide_file.c_str(), parameters.c_str(),
                    wide_directory.c_str(), show_mode));
  // The shell's answer is a code of its own; the system's error behind it is the last error,
  // where the shell set one.
  last_error = GetLastError();
  if (result <= 32 && last_error == ERROR_SUCCESS) last_error = static_cast<DWORD>(result);
  if (result <= 32 && result == 0) last_error = ERROR_NOT_ENOUGH_MEMORY;
  return result;
}

std::string ShellOpenErrorText() {
  return win32::SystemErrorText(last_error);
}

}  // namespace platform
