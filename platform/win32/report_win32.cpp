// Win32 backend of the report of an uncaught error: a message box where somebody can answer it,
// the Application event log and standard error where nobody can.
#include "platform/win32/report_win32.h"

#include <windows.h>

#include <exception>
#include <string>

#include "platform/platform.h"
#include "platform/win32/wide_win32.h"

namespace platform {
namespace win32 {
namespace {

constexpr wchar_t EventSource[] = L"Setup_Brimvale";
constexpr char Title[] = "Anwendungsfehler";

// The report as text lines for a console or a log: Windows line breaks.
std::string WithCrLf(const std::string& text) {
  std::string lines;
  for (const char c : text) {
    if (c == '\n') lines += '\r';
    lines += c;
  }
  return lines;
}

// Standard error, where the starter attached one (a redirected service or deployment tool);
// a GUI program usually has none, and then this does nothing.
void WriteToStandardError(const std::string& text) {
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
  const std::string lines = WithCrLf(std::string(Title) + "\n" + text + "\n");
  DWORD written = 0;
  (void)WriteFile(error, lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr);
}

}  // namespace

bool SystemWindowStationVisible() {
  const HWINSTA station = GetProcessWindowStation();
  USEROBJECTFLAGS flags{};
  DWORD needed = 0;
  if (station == nullptr ||
      !GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, &needed))
    return true;
  return (flags.dwFlags & WSF_VISIBLE) != 0;
}

bool SystemReportToEventLog(const std::string& text) {
  const HANDLE log = RegisterEventSourceW(nullptr, EventSource);
  if (log == nullptr) return false;
  const std::wstring wide = Wide(WithCrLf(text));
  LPCWSTR strings[] = {wide.c_str()};
  const bool reported =
      ReportEventW(log, EVENTLOG_ERROR_TYPE, 0, 1, nullptr, 1, 0, strings, nullptr) != 0;
  (void)DeregisterEventSource(log);
  return reported;
}

bool (*WindowStationVisible)() = SystemWindowStationVisible;
bool (*ReportToEventLog)(const std::string& text) = SystemReportToEventLog;

}  // namespace win32

void ReportUncaughtError(const std::exception& error) {
  const std::string text = UncaughtErrorText(error);
  // A box nobody can see waits for its OK for ever, and with it an unattended deployment: there
  // the report goes where an administrator finds it.
  if (!win32::WindowStationVisible()) {
    (void)win32::ReportToEventLog(text);
    win32::WriteToStandardError(text);
    return;
  }
  (void)MessageBoxW(nullptr, win32::Wide(text).c_str(), win32::Wide(win32::Title).c_str(),
                    MB_TASKMODAL | MB_ICONERROR | MB_OK);
}

}  // namespace platform
