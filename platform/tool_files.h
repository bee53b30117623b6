// The file operations of the publisher tools, on top of the platform interface: the pre-installer
// itself uses none of them, so they stay out of the interface that the shipped program is built
// on (platform.h). Backends: posix/tool_*.cpp and win32/tool_*.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace platform {

// Closes the handle it holds when it goes, however the scope ends (a negative or 0 handle is
// none); Close closes it earlier.
class FileCloser {
 public:
  explicit FileCloser(FileHandle handle) : handle_(handle) {}
  ~FileCloser() { Close(); }
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;
  FileHandle Get() const { return handle_; }
  void Close() {
    if (handle_ > 0) FileClose(handle_);
    handle_ = 0;
  }
  // Gives the handle up without closing it.
  FileHandle Release() {
    const FileHandle handle = handle_;
    handle_ = 0;
    return handle;
  }

 private:
  FileHandle handle_;
};

// Whether anything (a file or a folder) of that name exists.
bool FileExists(const std::string& path);
// Gives the file from the name to; an existing file of that name is replaced in one step, so a
// reader sees either the old file or the new one. Answers false on failure (nothing changed).
bool FileRename(const std::string& from, const std::string& to);
// The size in bytes of an open file, or -1 when it cannot be told (not a regular file, say).
std::int64_t FileSize(FileHandle handle);
// Moves the handle's position for FileRead and FileWrite to offset bytes from the file's start.
// Answers false, LastErrorText telling why, on failure (a pipe, say).
bool FileSeek(FileHandle handle, std::int64_t offset);

// Copies up to size bytes from from's position to to's, moving both on by what was copied; the
// system copies them without passing them through the process where it can (POSIX:
// copy_file_range), else through a buffer. Answers the bytes copied, fewer when from ends first,
// or -1 on a failure of either side (LastErrorText telling why).
std::int64_t FileCopy(FileHandle from, FileHandle to, std::int64_t size);

// The first size bytes of an open regular file, mapped into memory for reading: the system reads
// only the pages that are touched, so that a tool can look at the tables of a file of any size
// without holding its bytes. Live() tells whether the mapping worked (LastErrorText telling why
// not; a 32-bit process may lack the room for a large file). A size of 0 maps nothing and is
// live. The file must not shrink while it is mapped.
class FileView {
 public:
  FileView(FileHandle handle, std::uint64_t size);
  ~FileView();
  FileView(const FileView&) = delete;
  FileView& operator=(const FileView&) = delete;
  bool Live() const { return live_; }
  const std::uint8_t* Data() const { return data_; }
  std::uint64_t Size() const { return size_; }

 private:
  const std::uint8_t* data_ = nullptr;
  std::uint64_t size_ = 0;
  std::intptr_t mapping_ = 0;  // Windows: the mapping object
  bool live_ = false;
};

// Whether both paths name one and the same existing file, through links or not.
bool SameFile(const std::string& a, const std::string& b);

// The names of what a folder holds (not "." and ".."), in the order the system gives them.
// Answers false, LastErrorText telling why, when the folder cannot be read.
bool ListFolder(const std::string& folder, std::vector<std::string>& names);

// Makes the folder and every missing folder on the way to it, as `mkdir -p` does: a relative path
// from the current folder, an existing folder (or a link to one) counts as made, new folders get
// the permissions a new folder gets (POSIX: 0777 less the umask). This is the tools' own; the
// pre-installer's work folder has rules of its own (ForceDirectories, CheckWorkFolder). Answers
// false, LastErrorText telling why, when one cannot be made.
bool MakeFolderPath(const std::string& path);

// The system's text for why the last failed call of these file routines failed ("No such file
// or directory"), without a closing full stop. Ask at once: later calls may change it.
std::string LastErrorText();

// What a path names, without following a symbolic link at the path itself (Windows: a reparse
// point counts as a link).
enum class PathKind { None, File, Link, Folder, Other };
PathKind PathKindOf(const std::string& path);

// The process's standard streams as handles for FileRead, FileWrite and FileClose; closing such a
// handle leaves the stream itself open. Answers -1 when the stream cannot be had, also for one
// that the starter left closed (POSIX: PrepareProcess only filled its place with /dev/null;
// "Bad file descriptor"), so that a closed output is an error rather than a sink.
enum class StandardStream { Input, Output, Error };
FileHandle OpenStandardStream(StandardStream stream);
// Whether the handle is a terminal (Windows: a console).
bool IsTerminal(FileHandle handle);

// Writes a text of the tool's own (UTF-8) to its standard output or error, in the form the
// receiver shows as written, and answers whether all of it went out (false for Input). Windows:
// a console gets the characters themselves (WriteConsoleW of the UTF-16 text), whatever its code
// page; a file or a pipe gets the UTF-8 bytes, each line end as CR LF as the C library's text
// mode wrote it. POSIX: the bytes as they are. Unbuffered: the tools write all their texts
// through here, so that nothing of theirs waits in a buffer while data goes out. A stream the
// starter left closed takes nothing (false, LastErrorText telling why).
bool WriteText(StandardStream stream, std::string_view text);

// Why FileOpenInput refused a path, beside a failure of the system (None: LastErrorText tells).
enum class InputRefused {
  None,
  Folder,
  Pipe,             // a FIFO (named pipe)
  CharacterDevice,  // a terminal, /dev/zero, ...
  BlockDevice,
  Socket,
  OtherKind,  // anything else that is not a regular file
  Held,       // another process holds it for writing (POSIX: an exclusive lock; Windows: no
              // sharing for readers)
};
// Opens an existing regular file for a tool to read, while other readers may read it too, so that
// readers never shut each other out: POSIX: a shared lock, not waited for (the file routines'
// exclusive lock of a file being written or replaced makes it fail, and a shared one keeps such
// a writer out meanwhile); Windows: FILE_SHARE_READ, the same on the system's own terms. Anything
// but a regular file is refused, also through a symbolic link: its kind is looked at by name
// before it is opened (opening some devices does things) and again on the opened handle (the
// name may have changed in between); a FIFO is opened without waiting for a writer, so the
// refusal never hangs. Answers the handle, or -1 with refused telling why (None: the system's
// reason, LastErrorText).
FileHandle FileOpenInput(const std::string& path, InputRefused& refused);

// What tells whether a file changed while it was read: the file itself (POSIX: its device and
// inode; Windows: its volume and index), its size, its modification time and, on POSIX, the time
// of its last change of status (written to, truncated, renamed over). On Windows, where a file
// of FileOpenInput cannot be opened for writing while it is held, the modification time stands
// for the change time.
struct FileState {
  bool known = false;
  std::uint64_t device = 0;
  std::uint64_t index = 0;
  std::int64_t size = 0;
  std::int64_t modified_seconds = 0;
  std::int64_t modified_nanoseconds = 0;
  std::int64_t changed_seconds = 0;
  std::int64_t changed_nanoseconds = 0;
  bool operator==(const FileState&) const = default;
};
// The state of an open file. Answers false, the state unknown, when it cannot be told.
bool FileStateOf(FileHandle handle, FileState& state);

// What a tool carries over from its input to its output.
struct FileStamp {
  bool known = false;
  // POSIX: the permission bits (at most 0777) and the ids of the owner and the group; unused on
  // Windows.
  std::uint32_t permissions = 0;
  std::int64_t owner = -1;
  std::int64_t group = -1;
  // The modification time, since 1970-01-01 00:00 UTC.
  std::int64_t modified_seconds = 0;
  std::int32_t modified_nanoseconds = 0;
};
// The stamp of an open regular file. Answers false, the stamp unknown, for anything else.
bool FileStampOf(FileHandle handle, FileStamp& stamp);

// A new file that a publisher tool writes under a temporary name and then puts in the place of
// its final path whole, or removes: whoever opens the final path finds the old file or the
// complete new one, never one half-written, and a failure leaves no temporary behind.
//
// The temporary lies in the final path's folder, so that putting it in place is one rename within
// one file system. Its name is the final path, a dot, 16 characters drawn from the system's
// random source and ".tmp": nobody can plant anything at that name in advance. It is created new
// (never an existing file, never through a symbolic link), for reading and writing, accessible to
// its owner only (POSIX: mode 0600), and held like a file of FileCreate (Windows: shared for
// deleting only, so that an interrupt can remove it).
//
// Until it is committed or discarded it is on a process-wide list, and an interrupt, a termination,
// a hang-up or a broken pipe removes every listed temporary before the process ends as that event
// ends it (POSIX: SIGINT, SIGTERM, SIGHUP and SIGPIPE, each unless the process ignores it;
// Windows: Ctrl+C, Ctrl+Break and closing the console; a broken pipe is a failing write there).
// At most 8 temporaries are listed at a time.
class TemporaryFile {
 public:
  // What the finished file is. On POSIX it gets the permissions a new file of that kind gets:
  // 0666 for data, 0777 for a program, less the process's umask. Windows: no difference.
  enum class Kind { Data, Program };

  // Creates the temporary for final_path; Live() tells whether that worked. Nothing is created
  // for a final path that Commit would refuse from the start (a folder, a device).
  explicit TemporaryFile(const std::string& final_path);
  // Discards the temporary unless it was committed.
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // Whether the temporary exists: created, and neither committed nor discarded.
  bool Live() const { return live_; }
  // The open temporary, for FileWrite and the other file routines; 0 once closed.
  FileHandle Handle() const { return handle_; }
  // The temporary's path (empty when none was created); it stays readable afterwards.
  const std::string& Path() const { return path_; }
  // Closes the handle and keeps the file, for a writer that opens it again by its path.
  void Close();
  // What Commit may put the file in the place of.
  enum class Replace {
    FileOrLink,  // a regular file or a symbolic link (the link itself, never what it points to)
    File,        // a regular file only
    Nothing,     // nothing at all: also a file that appears there while the tool works is kept
  };

  // Has Commit give the file the stamp's permissions and modification time instead of those of
  // its kind. POSIX: the owner and group are set to the stamp's where the process may, and the
  // group's permission bits are cleared where the group stays another, so that the file is never
  // readable by more users than the stamp's file. Windows: the modification time only.
  void Keep(const FileStamp& stamp) { stamp_ = stamp; }

  // Closes the handle, gives the file the permissions of its kind (or the kept stamp) and puts it
  // in the place of the final path in one step, over what replace allows there. A folder, a
  // device or a pipe there, or a file held open without sharing, is always refused. On any
  // failure the temporary is removed, the final path is left as it was and LastErrorText tells
  // why (an occupant that replace does not allow reads as "File exists"). Answers true when the
  // file is in place.
  bool Commit(Kind kind = Kind::Data, Replace replace = Replace::FileOrLink);
  // Closes the handle and removes the temporary.
  void Discard();

 private:
  std::string final_path_;
  std::string path_;
  FileStamp stamp_;
  FileHandle handle_ = 0;
  int slot_ = -1;  // its place in the process-wide list
  bool live_ = false;
};

}  // namespace platform
