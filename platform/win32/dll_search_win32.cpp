// The DLL search order of the process, set up before anything can load a DLL (see dll_search.h).
#include "platform/win32/dll_search.h"

namespace platform::win32 {
namespace {

// A function found by name, as the type it has. The cast goes through void (*)(), which stands for
// any function type, since FARPROC itself names one of its own.
template <typename Function>
Function As(FARPROC found) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}

}  // namespace

FARPROC FindKernelFunction(const char* name) {
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  return kernel != nullptr ? GetProcAddress(kernel, name) : nullptr;
}

DllSearch RestrictDllSearch(KernelFunctionLookup lookup) {
  using SetSearchPathModeFunction = BOOL(WINAPI*)(DWORD);
  const FARPROC set_search_path_mode = lookup("SetSearchPathMode");
  if (set_search_path_mode != nullptr)
    (void)As<SetSearchPathModeFunction>(set_search_path_mode)(
        BASE_SEARCH_PATH_ENABLE_SAFE_SEARCHMODE | BASE_SEARCH_PATH_PERMANENT);

  using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
  const FARPROC set_default = lookup("SetDefaultDllDirectories");
  if (set_default != nullptr &&
      As<SetDefaultDllDirectoriesFunction>(set_default)(LOAD_LIBRARY_SEARCH_SYSTEM32) != FALSE)
    return DllSearch::SystemFolderOnly;
  // The system folders and the program's own folder are still searched, the current folder no
  // longer: a pre-installer started from a download folder would otherwise load what lies there.
  (void)SetDllDirectoryW(L"");
  return DllSearch::WithoutCurrentFolder;
}

}  // namespace platform::win32
