// Waits for another program's error report box, prints what it shows and presses its OK.
// Usage: press_ok [SECONDS]; exit 0 when a box was found and answered, 1 when none came.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The window's text as UTF-8, whatever the ANSI code page: the scripts compare it with our texts,
// umlauts and all.
std::string Text(HWND window) {
  wchar_t wide[2048] = {};
  const int n = GetWindowTextW(window, wide, 2048);
  if (n <= 0) return std::string();
  char text[8192] = {};
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, n, text, sizeof text, nullptr, nullptr);
  return std::string(text, static_cast<std::size_t>(bytes > 0 ? bytes : 0));
}

}  // namespace

int main(int argc, char** argv) {
  const long seconds = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 30;
  HWND box = nullptr;
  for (long i = 0; i < seconds * 20 && box == nullptr; ++i) {
    box = FindWindowA("#32770", "Anwendungsfehler");
    if (box == nullptr) Sleep(50);
  }
  // The box is found while it is being made: read it once it is shown with its text.
  for (long i = 0; i < seconds * 20 && box != nullptr; ++i) {
    if (IsWindowVisible(box) && !Text(GetDlgItem(box, 0xFFFF)).empty()) break;
    Sleep(50);
  }
  if (box == nullptr) {
    std::puts("no box");
    return 1;
  }
  bool icon = false;
  for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    if ((GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) icon = true;
  }
  std::printf("title: %s\n", Text(box).c_str());
  std::printf("owner: %s\n", GetWindow(box, GW_OWNER) != nullptr ? "yes" : "none");
  std::printf("icon: %s\n", icon ? "yes" : "none");
  std::printf("button: %s\n", Text(GetDlgItem(box, IDOK)).c_str());
  std::printf("text: %s\n", Text(GetDlgItem(box, 0xFFFF)).c_str());
  // The program's application window, while its box is up: hidden, and disabled by a box that
  // is task-modal.
  const HWND app = FindWindowA("TApplication", "Setup_Brimvale");
  std::printf("application window: %s\n",
              app == nullptr ? "none" : (IsWindowVisible(app) ? "shown" : "hidden"));
  std::printf("application window enabled: %s\n",
              app != nullptr && IsWindowEnabled(app) ? "yes" : "no");
  std::fflush(stdout);
  PostMessageA(box, WM_COMMAND, IDOK, 0);
  return 0;
}
