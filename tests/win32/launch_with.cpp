// A console launcher for the scripts: starts a program with exact arguments and environment, waits
// for it and answers its exit code, everything through the wide API (wine cmd /c mangles quoting,
// loses a GUI program's exit code and goes through the console's code page).
//   launch_with --code-page                   prints "<ANSI code page> <OEM code page>"
//   launch_with [NAME=VALUE]... -- PROGRAM [ARG]...
// Each NAME=VALUE is set in the environment the program inherits; the program's arguments are
// quoted so that CommandLineToArgvW gives them back as they are. Standard handles are passed on.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>
#include <string>

namespace {

// One argument as CommandLineToArgvW reads it back: in quotes, a quote escaped, and backslashes
// doubled only where a quote follows them.
std::wstring Quoted(const std::wstring& argument) {
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

int Fail(const char* what) {
  std::fprintf(stderr, "launch_with: %s (error %lu)\n", what, GetLastError());
  return 125;
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (args == nullptr) return Fail("no command line");
  if (count == 2 && std::wstring(args[1]) == L"--code-page") {
    std::printf("%u %u\n", GetACP(), GetOEMCP());
    return 0;
  }
  int at = 1;
  for (; at < count && std::wstring(args[at]) != L"--"; ++at) {
    const std::wstring setting = args[at];
    const std::size_t eq = setting.find(L'=');
    if (eq == std::wstring::npos || eq == 0) return Fail("not NAME=VALUE");
    if (!SetEnvironmentVariableW(setting.substr(0, eq).c_str(), setting.substr(eq + 1).c_str()))
      return Fail("cannot set the environment");
  }
  if (at + 1 >= count) return Fail("no program after --");
  const std::wstring program = args[at + 1];
  std::wstring command_line = Quoted(program);
  for (int i = at + 2; i < count; ++i)
    command_line += L" " + Quoted(args[i]);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      nullptr, &startup, &process))
    return Fail("cannot start the program");
  (void)WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 125;
  if (!GetExitCodeProcess(process.hProcess, &code)) return Fail("no exit code");
  (void)CloseHandle(process.hThread);
  (void)CloseHandle(process.hProcess);
  (void)LocalFree(args);
  return static_cast<int>(code);
}
