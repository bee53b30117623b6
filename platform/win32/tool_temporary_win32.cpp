// Win32 backend of the publisher tools' temporary files: exclusive creation under a random name,
// the list that the console's control handler empties, the move into place.
#include <windows.h>
// After windows.h, which it builds on. RtlGenRandom is the system's cryptographic random source
// (rand_s draws on it too), in ADVAPI32, which the tools import anyway and which the loader takes
// only from the system folder.
#include <ntsecapi.h>

#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/temporary_names.h"
#include "platform/tool_files.h"
#include "platform/win32/wide_win32.h"

namespace platform {
namespace {

// The control handler runs on a thread of its own while the program goes on, so the list is
// guarded by a lock, held by the program from the creation of a temporary until it is listed and
// from its move or removal until it is taken off.
SRWLOCK list_lock = SRWLOCK_INIT;
// Wide, as the handler deletes them: it may not allocate.
temporary::SlotList<wchar_t, MAX_PATH, bool> listed;
bool handler_installed = false;

class ListLocked {
 public:
  ListLocked() { AcquireSRWLockExclusive(&list_lock); }
  ~ListLocked() { ReleaseSRWLockExclusive(&list_lock); }
  ListLocked(const ListLocked&) = delete;
  ListLocked& operator=(const ListLocked&) = delete;
};

BOOL WINAPI RemoveListed(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
    const ListLocked locked;
    // Shared for deleting, so an open temporary goes as soon as the process has ended.
    listed.ForEach([](const wchar_t* name) { (void)DeleteFileW(name); });
  }
  // Not handled: the next handler, in the end the system's, ends the process as it would have.
  return FALSE;
}

// The random source of the temporaries' names.
bool RandomBytes(unsigned char* buffer, std::size_t count) {
  return RtlGenRandom(buffer, static_cast<ULONG>(count)) != 0;
}

HANDLE ToHandle(FileHandle handle) {
  return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

TemporaryFile::TemporaryFile(const std::string& final_path) : final_path_(final_path) {
  // Nothing is made for a final path that Commit would refuse.
  const DWORD attributes = GetFileAttributesW(win32::Wide(final_path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return;
  for (int attempt = 0; attempt < temporary::Attempts; ++attempt) {
    const std::string name = temporary::TemporaryName(final_path, RandomBytes);
    if (name.empty()) return;
    // MAX_PATH counts UTF-16 units, the zero included.
    const std::wstring wide_name = win32::Wide(name);
    if (wide_name.size() >= MAX_PATH) return;
    const ListLocked locked;
    // CREATE_NEW fails on any existing name; with the reparse flag a link there is not followed.
    const HANDLE handle =
        CreateFileW(wide_name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      return;
    }
    if (!handler_installed) handler_installed = SetConsoleCtrlHandler(RemoveListed, TRUE) != 0;
    const int slot = listed.Add(wide_name.c_str(), wide_name.size());
    if (slot < 0) {
      (void)CloseHandle(handle);
      (void)DeleteFileW(wide_name.c_str());
      return;
    }
    path_ = name;
    handle_ = reinterpret_cast<FileHandle>(handle);
    slot_ = slot;
    live_ = true;
    return;
  }
}

TemporaryFile::~TemporaryFile() {
  Discard();
}

void TemporaryFile::Close() {
  if (handle_ > 0) (void)CloseHandle(ToHandle(handle_));
  handle_ = 0;
}

namespace {

// The stamp's modification time on the file, through its handle or, once that is closed, through
// the file opened anew for its attributes only.
bool SetTime(FileHandle handle, const std::string& path, const FileStamp& stamp) {
  if (!stamp.known) return true;
  constexpr std::int64_t From1601To1970 = 116444736000000000;
  const auto ticks = static_cast<std::uint64_t>(stamp.modified_seconds * 10000000 +
                                                stamp.modified_nanoseconds / 100 + From1601To1970);
  FILETIME written{};
  written.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
  written.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  if (handle > 0) return SetFileTime(ToHandle(handle), nullptr, nullptr, &written) != 0;
  const HANDLE file = CreateFileW(win32::Wide(path).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool done = SetFileTime(file, nullptr, nullptr, &written) != 0;
  (void)CloseHandle(file);
  return done;
}

// Whether replace allows the move over what is at path now.
bool MayReplace(const std::string& path, TemporaryFile::Replace replace) {
  const DWORD attributes = GetFileAttributesW(win32::Wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  if (replace == TemporaryFile::Replace::File &&
      (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0) {
    SetLastError(ERROR_FILE_EXISTS);
    return false;
  }
  return true;
}

}  // namespace

bool TemporaryFile::Commit(Kind, Replace replace) {
  // A Windows program needs no permission to run.
  if (!live_) return false;
  const bool time_set = SetTime(handle_, path_, stamp_);
  Close();
  if (time_set && MayReplace(final_path_, replace)) {
    const ListLocked locked;
    // Without REPLACE_EXISTING the move fails on any existing name, in one step. With it, it
    // refuses a folder and a file held open without delete sharing, and replaces a link itself.
    const DWORD flags = replace == Replace::Nothing ? 0 : MOVEFILE_REPLACE_EXISTING;
    if (MoveFileExW(win32::Wide(path_).c_str(), win32::Wide(final_path_).c_str(), flags) != 0) {
      listed.Remove(slot_);
      slot_ = -1;
      live_ = false;
      return true;
    }
  }
  const DWORD error = GetLastError();
  Discard();
  SetLastError(error);
  return false;
}

void TemporaryFile::Discard() {
  Close();
  if (!live_) return;
  const ListLocked locked;
  (void)DeleteFileW(win32::Wide(path_).c_str());
  listed.Remove(slot_);
  slot_ = -1;
  live_ = false;
}

}  // namespace platform
