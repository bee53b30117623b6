// Win32 backend of the file operations: the Windows file API itself (its wide calls, the paths
// converted from UTF-8), with the decompression unit's access, sharing and creation flags.
#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/wide_win32.h"

namespace platform {
namespace {

// INVALID_HANDLE_VALUE is -1, so a failed open reads as negative as it is.
FileHandle FromHandle(HANDLE handle) {
  return reinterpret_cast<FileHandle>(handle);
}

HANDLE ToHandle(FileHandle handle) {
  return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

FileHandle FileOpenRead(const std::string& path) {
  // Read-only, no sharing, only if it exists.
  return FromHandle(CreateFileW(win32::Wide(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
}

FileHandle FileCreate(const std::string& path) {
  // Created or emptied, for reading and writing, no sharing; a file held open elsewhere fails
  // with a sharing violation before anything happens to it.
  return FromHandle(CreateFileW(win32::Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

std::int32_t FileRead(FileHandle handle, void* buffer, std::int32_t count) {
  if (count < 0) return -1;
  DWORD got = 0;
  if (!ReadFile(ToHandle(handle), buffer, static_cast<DWORD>(count), &got, nullptr)) {
    // A pipe whose writer has closed its end: the end of the input, as at the end of a file.
    return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
  }
  return static_cast<std::int32_t>(got);
}

std::int32_t FileWrite(FileHandle handle, const void* buffer, std::int32_t count) {
  if (count < 0) return -1;
  DWORD done = 0;
  if (!WriteFile(ToHandle(handle), buffer, static_cast<DWORD>(count), &done, nullptr)) return -1;
  return static_cast<std::int32_t>(done);
}

void FileFlush(FileHandle handle) {
  (void)FlushFileBuffers(ToHandle(handle));
}

void FileClose(FileHandle handle) {
  (void)CloseHandle(ToHandle(handle));
}

void FileDelete(const std::string& path) {
  (void)DeleteFileW(win32::Wide(path).c_str());
}

}  // namespace platform
