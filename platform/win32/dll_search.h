// Inside the Win32 backend: where the program lets the system look for DLLs, set up before
// anything can load one. A downloaded pre-installer sits among whatever else was downloaded, so a
// DLL of someone else's may lie beside it or in the current folder.
#pragma once

#include <windows.h>

namespace platform::win32 {

// What the search was restricted to.
enum class DllSearch {
  SystemFolderOnly,      // SetDefaultDllDirectories (Windows 8, or 7 and Vista with KB2533623)
  WithoutCurrentFolder,  // without it: SetDllDirectoryW(L"") takes the current folder out
};

// Finds a function of kernel32 by its name; null when this Windows has none of that name.
using KernelFunctionLookup = FARPROC (*)(const char* name);
FARPROC FindKernelFunction(const char* name);

// Restricts the DLL search of the whole process: to the system folder where the system can, else
// takes the current folder out of it (the program's own folder stays searched there). Where
// SetSearchPathMode exists, SearchPath is also set, for good, to look in the current folder only
// after the system's folders. The functions newer than Vista are looked up through lookup, never
// imported: the loader would refuse the program on a Windows that lacks them.
DllSearch RestrictDllSearch(KernelFunctionLookup lookup = FindKernelFunction);

}  // namespace platform::win32
