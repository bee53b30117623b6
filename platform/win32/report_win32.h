// Inside the Win32 backend: where the report of an uncaught error goes, with a seam for tests.
#pragma once

#include <string>

namespace platform::win32 {

// Whether the process's window station is visible (WSF_VISIBLE): whether anybody can see, and
// answer, a message box. Not so in a service or anything else in session 0. A station whose
// flags cannot be read counts as visible, as every interactive one is.
bool SystemWindowStationVisible();

// Writes text as an error event of the source "Setup_Brimvale" to the Application event log.
// Answers whether the system took it.
bool SystemReportToEventLog(const std::string& text);

// The two the report asks, the system's by default. A test program replaces them to take the
// path a service takes, where wine cannot make an invisible window station.
extern bool (*WindowStationVisible)();
extern bool (*ReportToEventLog)(const std::string& text);

}  // namespace platform::win32
