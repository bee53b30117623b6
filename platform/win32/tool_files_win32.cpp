// Win32 backend of the file operations of the publisher tools.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/tool_files.h"
#include "platform/win32/error_text_win32.h"
#include "platform/win32/wide_win32.h"

namespace platform {

bool FileExists(const std::string& path) {
  return GetFileAttributesW(win32::Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool FileRename(const std::string& from, const std::string& to) {
  return MoveFileExW(win32::Wide(from).c_str(), win32::Wide(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING) != 0;
}

std::int64_t FileSize(FileHandle handle) {
  LARGE_INTEGER size;
  if (GetFileType(reinterpret_cast<HANDLE>(handle)) != FILE_TYPE_DISK ||
      !GetFileSizeEx(reinterpret_cast<HANDLE>(handle), &size))
    return -1;
  return static_cast<std::int64_t>(size.QuadPart);
}

bool FileSeek(FileHandle handle, std::int64_t offset) {
  LARGE_INTEGER to;
  to.QuadPart = offset;
  if (offset < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return SetFilePointerEx(reinterpret_cast<HANDLE>(handle), to, nullptr, FILE_BEGIN) != 0;
}

std::int64_t FileCopy(FileHandle from, FileHandle to, std::int64_t size) {
  std::vector<char> buffer(1 << 20);
  std::int64_t done = 0;
  while (done < size) {
    const auto ask = static_cast<DWORD>(std::min<std::int64_t>(size - done, 1 << 20));
    DWORD got = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(from), buffer.data(), ask, &got, nullptr)) return -1;
    if (got == 0) break;
    DWORD written = 0;
    if (!WriteFile(reinterpret_cast<HANDLE>(to), buffer.data(), got, &written, nullptr) ||
        written != got)
      return -1;
    done += got;
  }
  return done;
}

FileView::FileView(FileHandle handle, std::uint64_t size) : size_(size) {
  if (size == 0) {
    live_ = true;
    return;
  }
  if (size > SIZE_MAX) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return;
  }
  const HANDLE mapping =
      CreateFileMappingW(reinterpret_cast<HANDLE>(handle), nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (mapping == nullptr) return;
  const void* at = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, static_cast<SIZE_T>(size));
  if (at == nullptr) {
    const DWORD error = GetLastError();
    (void)CloseHandle(mapping);
    SetLastError(error);
    return;
  }
  mapping_ = reinterpret_cast<std::intptr_t>(mapping);
  data_ = static_cast<const std::uint8_t*>(at);
  live_ = true;
}

FileView::~FileView() {
  if (data_ != nullptr) (void)UnmapViewOfFile(data_);
  if (mapping_ != 0) (void)CloseHandle(reinterpret_cast<HANDLE>(mapping_));
}

namespace {

// The volume and the index that tell a file apart from every other, through links or not.
bool Identify(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
  // No access asked for: the query works even on a file held open without sharing. A folder
  // needs the backup flag to be opened at all.
  const HANDLE handle = CreateFileW(win32::Wide(path).c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool known = GetFileInformationByHandle(handle, &info) != 0;
  (void)CloseHandle(handle);
  return known;
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
  BY_HANDLE_FILE_INFORMATION first{};
  BY_HANDLE_FILE_INFORMATION second{};
  return Identify(a, first) && Identify(b, second) &&
         first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
}

std::string LastErrorText() {
  return win32::SystemErrorText(GetLastError());
}

PathKind PathKindOf(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(win32::Wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? PathKind::None
                                                                          : PathKind::Other;
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return PathKind::Link;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return PathKind::Folder;
  return (attributes & FILE_ATTRIBUTE_DEVICE) != 0 ? PathKind::Other : PathKind::File;
}

FileHandle OpenStandardStream(StandardStream stream) {
  const DWORD which = stream == StandardStream::Input    ? STD_INPUT_HANDLE
                      : stream == StandardStream::Output ? STD_OUTPUT_HANDLE
                                                         : STD_ERROR_HANDLE;
  const HANDLE own = GetStdHandle(which);
  if (own == nullptr || own == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return -1;
  }
  // A handle of its own, so that closing it leaves the stream open.
  HANDLE copy = nullptr;
  const HANDLE process = GetCurrentProcess();
  if (!DuplicateHandle(process, own, process, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) return -1;
  return reinterpret_cast<FileHandle>(copy);
}

bool IsTerminal(FileHandle handle) {
  DWORD mode = 0;
  return handle > 0 && GetConsoleMode(reinterpret_cast<HANDLE>(handle), &mode) != 0;
}

namespace {

bool WriteAllBytes(HANDLE out, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD done = 0;
    const auto count = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
    if (!WriteFile(out, bytes.data(), count, &done, nullptr) || done == 0) return false;
    bytes.remove_prefix(done);
  }
  return true;
}

}  // namespace

bool WriteText(StandardStream stream, std::string_view text) {
  if (stream == StandardStream::Input) return false;
  const HANDLE out =
      GetStdHandle(stream == StandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) {
    // No stream at all (the starter gave none): a reason LastErrorText can tell.
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  DWORD mode = 0;
  if (GetConsoleMode(out, &mode) != 0) {
    // A console shows characters, not bytes: handed the UTF-16 text, it shows a name of any
    // script as it is, where bytes would go through its OEM code page.
    const std::wstring wide = win32::Wide(text);
    for (std::size_t done = 0; done < wide.size();) {
      // In pieces a console of any age takes, never between the halves of a surrogate pair.
      std::size_t count = std::min<std::size_t>(wide.size() - done, 4096);
      if (done + count < wide.size() && wide[done + count - 1] >= 0xD800 &&
          wide[done + count - 1] <= 0xDBFF)
        --count;
      DWORD written = 0;
      if (!WriteConsoleW(out, wide.data() + done, static_cast<DWORD>(count), &written, nullptr) ||
          written == 0)
        return false;
      done += written;
    }
    return true;
  }
  // A file or a pipe: UTF-8, with the line ends of Windows' text files.
  std::string bytes;
  bytes.reserve(text.size() + text.size() / 16);
  for (const char c : text) {
    if (c == '\n') bytes += '\r';
    bytes += c;
  }
  return WriteAllBytes(out, bytes);
}

bool FileStampOf(FileHandle handle, FileStamp& stamp) {
  stamp = FileStamp{};
  const HANDLE file = reinterpret_cast<HANDLE>(handle);
  FILETIME written{};
  if (handle <= 0 || GetFileType(file) != FILE_TYPE_DISK ||
      !GetFileTime(file, nullptr, nullptr, &written))
    return false;
  // 100-nanosecond steps since 1601-01-01, which lies this many of them before 1970-01-01.
  constexpr std::int64_t From1601To1970 = 116444736000000000;
  const std::int64_t ticks = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime);
  const std::int64_t since1970 = ticks - From1601To1970;
  stamp.known = true;
  stamp.modified_seconds = since1970 / 10000000;
  stamp.modified_nanoseconds = static_cast<std::int32_t>(since1970 % 10000000 * 100);
  if (stamp.modified_nanoseconds < 0) {
    stamp.modified_seconds -= 1;
    stamp.modified_nanoseconds += 1000000000;
  }
  return true;
}

FileHandle FileOpenInput(const std::string& path, InputRefused& refused) {
  refused = InputRefused::None;
  const std::wstring wide = win32::Wide(path);
  // By name first: a folder cannot be opened as a file, a device is never opened at all.
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      refused = InputRefused::Folder;
      return -1;
    }
    if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
      refused = InputRefused::CharacterDevice;
      return -1;
    }
  }
  // Shared with other readers; nobody may write to it while it is held, and a file that another
  // process has open for writing (or holds without sharing) is refused.
  const HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
      refused = InputRefused::Held;
    SetLastError(error);
    return -1;
  }
  // What the handle is: a name such as NUL, CON or a pipe's reads as a disk file by name.
  const DWORD type = GetFileType(file);
  if (type != FILE_TYPE_DISK) {
    refused = type == FILE_TYPE_CHAR   ? InputRefused::CharacterDevice
              : type == FILE_TYPE_PIPE ? InputRefused::Pipe
                                       : InputRefused::OtherKind;
    (void)CloseHandle(file);
    return -1;
  }
  return reinterpret_cast<FileHandle>(file);
}

bool FileStateOf(FileHandle handle, FileState& state) {
  state = FileState{};
  BY_HANDLE_FILE_INFORMATION info{};
  if (handle <= 0 || !GetFileInformationByHandle(reinterpret_cast<HANDLE>(handle), &info))
    return false;
  state.known = true;
  state.device = info.dwVolumeSerialNumber;
  state.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  state.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
                                         info.nFileSizeLow);
  // In the system's 100-nanosecond steps: only compared, never shown.
  const auto ticks = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
      info.ftLastWriteTime.dwLowDateTime);
  state.modified_seconds = ticks / 10000000;
  state.modified_nanoseconds = ticks % 10000000 * 100;
  state.changed_seconds = state.modified_seconds;
  state.changed_nanoseconds = state.modified_nanoseconds;
  return true;
}

}  // namespace platform
