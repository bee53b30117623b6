// What the program's own resource lookup finds: for each name given, the size of the resource
// FindResourceW(NULL, name, "FILE") answers, as the pre-installer asks for its entries, or "-".
// Usage: find_resource NAME...
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
  for (int i = 1; i < argc; ++i) {
    const HRSRC found = FindResourceW(nullptr, argv[i], L"FILE");
    if (found == nullptr)
      std::printf("-\n");
    else
      std::printf("%lu\n", static_cast<unsigned long>(SizeofResource(nullptr, found)));
  }
  std::fflush(stdout);
  return 0;
}
