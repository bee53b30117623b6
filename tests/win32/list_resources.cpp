// Lists the resources of a program file, one per line: kind, name, language, size; and prints
// its manifest. Usage: list_resources PROGRAM
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// A kind or name is either a string or a 16-bit number carried in the pointer itself; reading the
// latter as text would crash, so RT_MANIFEST comes out as "#24".
std::string Id(LPCSTR id) {
  if (!IS_INTRESOURCE(id)) return id;
  char number[16];
  std::snprintf(number, sizeof number, "#%lu",
                static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(id)));
  return number;
}

BOOL CALLBACK Language(HMODULE module, LPCSTR kind, LPCSTR name, WORD language, LONG_PTR) {
  const HRSRC found = FindResourceExA(module, kind, name, language);
  std::printf("%s %s %u %lu\n", Id(kind).c_str(), Id(name).c_str(), language,
              found != nullptr ? SizeofResource(module, found) : 0UL);
  // Comparing pointers suffices, since RT_MANIFEST is a number in pointer form.
  if (found != nullptr && kind == RT_MANIFEST) {
    const HGLOBAL loaded = LoadResource(module, found);
    const char* text = loaded != nullptr ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    // Resource data has no terminating zero, so its size bounds the print.
    if (text != nullptr)
      std::printf("manifest:\n%.*s\n", static_cast<int>(SizeofResource(module, found)), text);
  }
  // TRUE keeps the enumeration going, even after an entry listed with size 0.
  return TRUE;
}

BOOL CALLBACK Name(HMODULE module, LPCSTR kind, LPSTR name, LONG_PTR) {
  return EnumResourceLanguagesA(module, kind, name, Language, 0);
}

BOOL CALLBACK Kind(HMODULE module, LPSTR kind, LONG_PTR) {
  return EnumResourceNamesA(module, kind, Name, 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  // Mapped as data, the program runs no code and may be built for another architecture.
  const HMODULE module = LoadLibraryExA(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) return 1;
  EnumResourceTypesA(module, Kind, 0);
  std::fflush(stdout);
  return 0;
}
