// Win32 backend of the application object (its hidden window) and the temporary directory; the
// uncaught-error report is in report_win32.cpp.
#include <windows.h>
// windows.h makes GetTempPath a macro for GetTempPathW, which would rename ours.
#undef GetTempPath

#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/report_text.h"
#include "platform/unicode.h"
#include "platform/win32/dll_search.h"
#include "platform/win32/wide_win32.h"

namespace platform {
namespace {

constexpr wchar_t WindowClass[] = L"TApplication";

// The application object's window: top-level, never shown, the holder of the title.
HWND app_window = nullptr;

HMODULE ProgramModule() {
  return GetModuleHandleW(nullptr);
}

// The program file's name without folder and extension: the window's caption until the
// program names itself.
std::string DefaultTitle() {
  std::string name = report::ProgramFileName();
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

// The size of the program's image as loaded, so that only addresses inside it are made relative.
std::uintptr_t ImageSize(HMODULE module) {
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
  if (dos == nullptr || dos->e_magic != IMAGE_DOS_SIGNATURE) return 0;
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(reinterpret_cast<const char*>(module) +
                                                             dos->e_lfanew);
  return nt->Signature == IMAGE_NT_SIGNATURE ? nt->OptionalHeader.SizeOfImage : 0;
}

void CreateApplicationWindow() {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = DefWindowProcW;
  window_class.hInstance = ProgramModule();
  window_class.lpszClassName = WindowClass;
  (void)RegisterClassW(&window_class);
  // Without WS_VISIBLE and never passed to ShowWindow: the window exists, nobody sees it.
  app_window =
      CreateWindowExW(0, WindowClass, win32::Wide(DefaultTitle()).c_str(),
                      WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
                      GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 0, 0,
                      nullptr, nullptr, ProgramModule(), nullptr);
}

void DestroyApplicationWindow() {
  if (app_window != nullptr) (void)DestroyWindow(app_window);
  app_window = nullptr;
  (void)UnregisterClassW(WindowClass, ProgramModule());
}

}  // namespace

namespace report {

std::string ProgramFileName() {
  // In UTF-16 units, as the system counts the path's limit; a name outside the ANSI code page
  // comes back whole.
  wchar_t path[MAX_PATH + 1] = {};
  const DWORD n = GetModuleFileNameW(ProgramModule(), path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return "?";
  const std::string full = win32::Narrow(std::wstring_view(path, n));
  const std::size_t slash = full.find_last_of("\\/:");
  return slash == std::string::npos ? full : full.substr(slash + 1);
}

std::uintptr_t OffsetFromLoadAddress(const void* address) {
  if (address == nullptr) return 0;
  const auto base = reinterpret_cast<std::uintptr_t>(ProgramModule());
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  return at >= base && at - base < ImageSize(ProgramModule()) ? at - base : at;
}

}  // namespace report

void ApplicationInitialize() {}

void ApplicationSetTitle(const std::string& title) {
  if (app_window != nullptr) (void)SetWindowTextW(app_window, win32::Wide(title).c_str());
}

void ApplicationRun() {
  // There is no main window, so there is no message loop to run.
}

void PrepareProcess() {
  // Windows hands a GUI program no standard handles to mix up with its files.
}

int RunApplication(void (*main_block)()) {
  // Before anything can load a DLL.
  (void)win32::RestrictDllSearch();
  CreateApplicationWindow();
  int exit_code = 0;
  try {
    main_block();
  } catch (const std::exception& error) {
    ReportUncaughtError(error);
    exit_code = 1;
  } catch (...) {
    ReportUncaughtError(Exception("Unbekannter Fehler"));
    exit_code = 1;
  }
  DestroyApplicationWindow();
  return exit_code;
}

std::uint32_t GetTempPath(std::uint32_t buffer_length, std::string& path) {
  // Where the system has it (Windows 11, Server 2022), GetTempPath2W gives a program run as
  // SYSTEM a temporary directory of its own instead of the shared C:\Windows\Temp; it answers
  // like GetTempPathW otherwise. Looked up, never imported: older systems lack it.
  using TGetTempPath2W = DWORD(WINAPI*)(DWORD, LPWSTR);
  // Looked up at each call (the run asks once): a function-local static would bring the C++
  // library's thread-safe initialisation, and its locks, into the pre-installer.
  const auto get_temp_path2 = reinterpret_cast<TGetTempPath2W>(
      reinterpret_cast<void*>(win32::FindKernelFunction("GetTempPath2W")));
  // The system counts in UTF-16 units, and so does the caller's buffer length.
  std::wstring buffer(buffer_length > 0 ? buffer_length : 1, L'\0');
  const DWORD length = get_temp_path2 != nullptr ? get_temp_path2(buffer_length, buffer.data())
                                                 : ::GetTempPathW(buffer_length, buffer.data());
  // 0: none; buffer_length or more: the length needed, zero included, and nothing was written.
  if (length == 0 || length >= buffer_length) return length;
  path = win32::Narrow(std::wstring_view(buffer.data(), length));
  return length;
}

std::size_t PathLength(std::string_view path) {
  return unicode::Utf16Length(path);
}

}  // namespace platform
