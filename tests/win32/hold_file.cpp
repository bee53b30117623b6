// Stands in for another process that holds a file open: opens an existing file with the sharing
// asked for, says so on stdout, and keeps it open until SECONDS have passed or the file UNTIL
// exists. Usage: hold_file none|read PATH SECONDS [UNTIL]; exit 0 after holding, 1 when the
// file could not be opened, 2 on a usage error.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) return 2;
  const std::string_view share_name = argv[1];
  if (share_name != "none" && share_name != "read") return 2;
  // "read" is what a reader or a scanner asks for: others may read, nobody may write, delete or
  // rename it meanwhile.
  const DWORD share = share_name == "read" ? FILE_SHARE_READ : 0;
  const HANDLE file = CreateFileA(argv[2], GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::printf("cannot open: error %lu\n", GetLastError());
    return 1;
  }
  std::puts("held");
  std::fflush(stdout);
  const long tenths = std::strtol(argv[3], nullptr, 10) * 10;
  for (long i = 0; i < tenths; ++i) {
    if (argc == 5 && GetFileAttributesA(argv[4]) != INVALID_FILE_ATTRIBUTES) break;
    Sleep(100);
  }
  (void)CloseHandle(file);
  return 0;
}
