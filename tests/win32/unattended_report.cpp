// The report of an uncaught error as a service gets it, where wine cannot make an invisible
// window station: the backend's seam says the station is not visible, and the event-log call is
// watched. Usage: unattended_report service|desktop LOG
//   service: the station counts as invisible; every text handed to the event log is appended to
//            LOG, then the system's own event-log call is made with it too and its answer logged
//            ("system: 1" when the system took it).
//   desktop: the station as the system has it; an event-log call would be logged the same way.
// Either way the main block raises an error whose text holds letters beyond ASCII, and the exit
// code is RunApplication's.
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/win32/report_win32.h"

namespace {

const char* log_path = nullptr;

void Append(const std::string& text) {
  std::FILE* log = std::fopen(log_path, "ab");
  if (log == nullptr) return;
  (void)std::fwrite(text.data(), 1, text.size(), log);
  (void)std::fclose(log);
}

bool Invisible() {
  return false;
}

bool WatchedEventLog(const std::string& text) {
  Append("event: " + text + "\n");
  const bool taken = platform::win32::SystemReportToEventLog(text);
  Append(std::string("system: ") + (taken ? "1" : "0") + "\n");
  return taken;
}

void MainBlock() {
  throw platform::EResDamaged("Prüfung für „Test3“ fehlgeschlagen");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string_view mode = argv[1];
  if (mode != "service" && mode != "desktop") return 2;
  log_path = argv[2];
  if (mode == "service") platform::win32::WindowStationVisible = Invisible;
  platform::win32::ReportToEventLog = WatchedEventLog;
  return platform::RunApplication(MainBlock);
}
