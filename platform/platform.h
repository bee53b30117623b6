// The one interface to the operating system: every OS-bound operation the program makes goes
// through here, implemented once for POSIX (posix/) and once for Win32 (win32/).
//
// Paths and texts are byte strings in the system's narrow code page (the ANSI code page on
// Windows). Nothing in this header depends on an OS header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace platform {

// Base class of every error the system raises. It carries one message text and, for the report of
// an error that nothing caught, the code address at which it was raised.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message);
  const std::string& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }
  // Where in the program the error was created (the caller of this constructor); null if unknown.
  const void* RaiseAddress() const noexcept { return raise_address_; }

 private:
  std::string message_;
  const void* raise_address_;
};

// ---------------------------------------------------------------------------------------------
// Files, with the semantics of the Windows file API as the decompression unit uses it.
//
// A handle is a signed number: 0 means "not opened", a negative value a failed open; only a value
// above 0 is an open file. Every file is held without sharing: while it is open, a second open of
// the same file (by this process or another one using these routines) fails. On POSIX that is an
// exclusive, non-blocking lock taken before anything else happens to the file.
using FileHandle = std::intptr_t;

// Opens an existing file for reading only. Answers the handle, or -1.
FileHandle FileOpenRead(const std::string& path);
// Creates the file, or empties an existing one, for reading and writing. An existing file is
// emptied only once it is held, so a path that names a file held open (the input itself, through
// a link or not) fails and leaves that file intact. Answers the handle, or -1.
FileHandle FileCreate(const std::string& path);
// Reads up to count bytes. Answers the number read (0 at the end of the file), or -1.
std::int32_t FileRead(FileHandle handle, void* buffer, std::int32_t count);
// Writes count bytes. Answers the number written, or -1; fewer than count means the write fell
// short (a full disk, a size limit).
std::int32_t FileWrite(FileHandle handle, const void* buffer, std::int32_t count);
// Flush, close and delete report nothing: their callers never look.
void FileFlush(FileHandle handle);
void FileClose(FileHandle handle);
void FileDelete(const std::string& path);
// Puts the file at from in the place of to in one step, replacing a file there: whoever opens to
// finds the old file or the whole new one, never a part of it. Refuses, changing nothing, when
// the file at to is held open without sharing. Answers true when the file was moved.
bool FileReplace(const std::string& from, const std::string& to);

// The path separator of this system: a backslash on Windows, '/' on POSIX.
#ifdef _WIN32
inline constexpr char PathSeparator = '\\';
#else
inline constexpr char PathSeparator = '/';
#endif

// The longest path, in bytes without its terminating zero, that every file and folder call of
// this system takes: MAX_PATH less the zero for the ANSI calls on Windows, PATH_MAX less the zero
// on POSIX.
#ifdef _WIN32
inline constexpr std::size_t MaxPathLength = 259;
#else
inline constexpr std::size_t MaxPathLength = 4095;
#endif

// ---------------------------------------------------------------------------------------------
// Errors the program-level operations below raise. Their texts are the system's own.

// A payload entry that is missing or cannot be loaded: "Ressource <name> wurde nicht gefunden",
// with the name as asked.
class EResNotFound : public Exception {
 public:
  using Exception::Exception;
};
// A file that cannot be created or emptied: "Datei "<path>" kann nicht erstellt werden. <the
// system's text for the error>".
class EFCreateError : public Exception {
 public:
  using Exception::Exception;
};
// Fewer bytes written than the entry holds: "Stream-Schreibfehler".
class EWriteError : public Exception {
 public:
  using Exception::Exception;
};
// The work folder is reachable by another user (a link, someone else's folder, a folder others
// may write into): nothing may be written into it or started from it.
class EUnsafeFolder : public Exception {
 public:
  using Exception::Exception;
};
// The system gives no temporary directory, or one whose path does not fit the caller's buffer,
// or a path formed in it would be longer than MaxPathLength.
class ETempPathError : public Exception {
 public:
  using Exception::Exception;
};

// ---------------------------------------------------------------------------------------------
// The application object. The program has no window of its own; these stand for the hidden
// application window of a Windows GUI program.

// Has no effect: no initialisation hook exists.
void ApplicationInitialize();
// Names the application: the caption of the hidden application window on Windows, the process
// name on POSIX (where only the first 15 bytes are kept).
void ApplicationSetTitle(const std::string& title);
// The message loop: returns at once, since the program creates no main window.
void ApplicationRun();

// The start of every program of this system, before it opens any file. POSIX: a standard
// descriptor (0, 1 or 2) that the starter left closed is opened on /dev/null, so that no file of
// ours is ever one of them and a handle of 0 keeps meaning "not opened"; a write beyond the
// file-size limit falls short, as on a full disk, instead of ending the process. Windows: nothing
// to do. RunApplication does it itself; the command-line tools call it first thing.
void PrepareProcess();

// Runs main_block as the program's main block. Answers the exit code: 0 when it returns; when
// an error escapes it, ReportUncaughtError shows it and the answer is 1.
int RunApplication(void (*main_block)());

// The report of an error that nothing caught: the title "Anwendungsfehler" and the text
//   "Exception <class> in Modul <program file name> bei <address>."
//   "<message><'.' when the message is not empty and does not end in one>"
// where <class> is the error's class name without namespaces and <address> the place it was
// raised, relative to the program's load address, in eight upper-case hexadecimal digits
// (00000000 for an error that carries no address). On Windows a task-modal message box with an
// error icon; on POSIX the title and the two lines on standard error.
void ReportUncaughtError(const std::exception& error);

// The report's text for an error, both lines, without the title (joined by a newline).
std::string UncaughtErrorText(const std::exception& error);

// ---------------------------------------------------------------------------------------------
// Folders.

// The counterpart of GetTempPathA: writes the user's temporary directory, ending in the path
// separator, with its terminating zero into buffer and answers its length without the zero. If
// it does not fit buffer_length characters with the zero, buffer is left alone and the answer is
// the length needed, zero included (more than buffer_length). 0 means the system has none.
// POSIX: $TMPDIR when it is set to an absolute path, else /tmp. The folder need not exist.
std::uint32_t GetTempPath(std::uint32_t buffer_length, char* buffer);

// Creates the folder and every missing parent. Answers true when the folder exists afterwards
// (an existing folder counts as success). New folders are made accessible to the current user
// only where the system has such a notion (POSIX: mode 0700).
bool ForceDirectories(const std::string& path);

// Makes sure that no other user can reach into the folder the payload is about to be written to
// and started from, and confines the rest of the run to it.
//
// POSIX, where the temporary directory is shared by all users and the folder's name is known in
// advance: the path is walked from the root one folder at a time, each opened relative to the one
// before without following a link, and checked as opened. Every folder on the way must be owned
// by root or the current user and, where others may write into it, carry the sticky bit; a link
// on the way is followed only when root or the user made it. The folder itself must be a real
// directory (not a symbolic link), owned by the current user, with no write permission for
// group or others. Otherwise EUnsafeFolder, and the run may touch no file at all. The folder as
// opened is kept, and from then on every file operation, SaveEntryToFile and ShellOpen reach
// only names directly inside it, relative to that very folder and without following a link; any
// other path fails. A folder that is not there (or is no folder) at the time of the check makes
// every later file creation in it fail with EFCreateError naming that file's path.
// Windows: the folder must be a real directory, not a reparse point (a junction or a symbolic
// link planted under its name in a shared C:\Windows\Temp), else EUnsafeFolder; it is then held
// open without delete sharing to the end of the run, so that nobody can rename it away and put
// something else in its place. A folder that is not there is left to the file creations.
void CheckWorkFolder(const std::string& path);

// ---------------------------------------------------------------------------------------------
// The payload: entries of a kind and a name stored with the running program file itself.

// One entry's bytes, read-only, straight from the program file as the system maps it. Valid
// until the program ends.
struct ResourceEntry {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
};

// Finds the entry of the kind and the name (both matched without regard to case) in the running
// program file. Raises EResNotFound, naming name as asked, when the program file holds no such
// entry or it cannot be loaded (no payload, a damaged or cut-off payload, an entry that fails its
// check).
ResourceEntry FindResourceEntry(std::string_view kind, std::string_view name);

// Writes the whole entry to path: creates the file, or empties an existing one, for reading and
// writing without sharing, writes all bytes in one write straight from the entry and closes the
// file on every path. An empty entry gives an empty file. Raises EFCreateError when the file
// cannot be created or emptied and EWriteError when fewer bytes were written than the entry
// holds (the bytes written stay).
void SaveEntryToFile(const ResourceEntry& entry, const std::string& path);

// ---------------------------------------------------------------------------------------------
// Starting a program.

// The counterpart of ShellExecuteA(0, verb, file, parameters, directory, show_mode) for the verb
// "open" on a program file: starts file as a separate process, with directory as its working
// directory and parameters as its command line (empty: no arguments), and returns without
// waiting for it. Answers a value above 32 when the program was started, 32 or less otherwise.
// POSIX: the file first gets its owner's execute permission; the program runs in a session of
// its own with standard input from /dev/null and is never waited for (it leaves no zombie);
// show_mode has no meaning there.
std::intptr_t ShellOpen(const std::string& verb, const std::string& file,
                        const std::string& parameters, const std::string& directory, int show_mode);

// The system's text for why the last ShellOpen answered 32 or less ("No such file or directory").
std::string ShellOpenErrorText();

// ---------------------------------------------------------------------------------------------
// Files, for the publisher tools (the pre-installer itself does not use these).

// Whether anything (a file or a folder) of that name exists.
bool FileExists(const std::string& path);
// Gives the file from the name to; an existing file of that name is replaced in one step, so a
// reader sees either the old file or the new one. Answers false on failure (nothing changed).
bool FileRename(const std::string& from, const std::string& to);
// The size in bytes of an open file, or -1 when it cannot be told (not a regular file, say).
std::int64_t FileSize(FileHandle handle);
// Whether both paths name one and the same existing file, through links or not.
bool SameFile(const std::string& a, const std::string& b);

// The system's text for why the last failed call of these file routines failed ("No such file
// or directory"), without a closing full stop. Ask at once: later calls may change it.
std::string LastErrorText();

// What a path names, without following a symbolic link at the path itself (Windows: a reparse
// point counts as a link).
enum class PathKind { None, File, Link, Folder, Other };
PathKind PathKindOf(const std::string& path);

// The process's standard streams as handles for FileRead, FileWrite and FileClose; closing such a
// handle leaves the stream itself open. Answers -1 when the stream cannot be had.
enum class StandardStream { Input, Output, Error };
FileHandle OpenStandardStream(StandardStream stream);
// Whether the handle is a terminal (Windows: a console).
bool IsTerminal(FileHandle handle);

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
// Until it is committed or discarded it is on a process-wide list, and an interrupt, a termination
// or a hang-up removes every listed temporary before the process ends as that event ends it
// (POSIX: SIGINT, SIGTERM and SIGHUP, each unless the process ignores it; Windows: Ctrl+C,
// Ctrl+Break and closing the console). At most 8 temporaries are listed at a time.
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
