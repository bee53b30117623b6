// The one interface to the operating system: every OS-bound operation the program makes goes
// through here, implemented once for POSIX (posix/) and once for Win32 (win32/).
//
// Paths and texts are UTF-8 (platform/unicode.h). The Windows backend hands them to the system's
// wide calls as UTF-16 and takes the system's answers back as UTF-8, so that a name of any script
// arrives whole whatever the ANSI code page; POSIX takes the bytes as they are. Lengths the
// system limits are counted in its own units: UTF-16 units on Windows, bytes on POSIX
// (PathLength). Nothing in this header depends on an OS header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace platform {

// The file operations beyond those of the decompression library (platform/files.h).
// Puts the file at from in the place of to in one step, replacing a file there: whoever opens to
// finds the old file or the whole new one, never a part of it. Refuses, changing nothing, when
// the file at to is held open without sharing. Answers true when the file was moved.
bool FileReplace(const std::string& from, const std::string& to);
// Opens an existing file for reading only while others may read it too (Windows: FILE_SHARE_READ,
// so that a running program or a file a scanner reads can be read; POSIX: no lock is taken, so a
// file another process holds can be read). Nobody may write to it meanwhile on Windows. Inside
// the checked work folder the same confinement as FileOpenRead. Answers the handle, or -1.
FileHandle FileOpenReadShared(const std::string& path);

// The system's text for the error of the last failed call of this thread (errno on POSIX,
// GetLastError on Windows), to be read right after the call that failed. (The tools' own is
// LastErrorText in tool_files.h; this one keeps their code out of the pre-installer.)
std::string LastSystemErrorText();

// The path separator of this system: a backslash on Windows, '/' on POSIX.
#ifdef _WIN32
inline constexpr char PathSeparator = '\\';
#else
inline constexpr char PathSeparator = '/';
#endif

// The longest path, in the system's units (PathLength) without its terminating zero, that every
// file and folder call of this system takes: MAX_PATH less the zero on Windows, in UTF-16 units;
// PATH_MAX less the zero on POSIX, in bytes.
#ifdef _WIN32
inline constexpr std::size_t MaxPathLength = 259;
#else
inline constexpr std::size_t MaxPathLength = 4095;
#endif

// The length of a path (UTF-8) in the units the system counts against its limits: UTF-16 units
// on Windows, bytes on POSIX.
std::size_t PathLength(std::string_view path);

// ---------------------------------------------------------------------------------------------
// Errors the program-level operations below raise. Their texts are the system's own.

// A payload entry that is missing or cannot be loaded: "Ressource <name> wurde nicht gefunden",
// with the name as asked.
class EResNotFound : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EResNotFound"; }
};
// A payload entry that is there but fails its check (a damaged program file): "Ressource <name>
// ist beschädigt. ..." with a request for a fresh download. Caught as EResNotFound too.
class EResDamaged : public EResNotFound {
 public:
  using EResNotFound::EResNotFound;
  const char* ClassName() const noexcept override { return "EResDamaged"; }
};
// A file that cannot be created or emptied: "Datei "<path>" kann nicht erstellt werden. <the
// system's text for the error>".
class EFCreateError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EFCreateError"; }
};
// Fewer bytes written than the entry holds: "Datei "<path>" kann nicht geschrieben werden.
// <the system's text for the error>".
class EWriteError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EWriteError"; }
};
// The work folder is reachable by another user (a link, someone else's folder, a folder others
// may write into): nothing may be written into it or started from it.
class EUnsafeFolder : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EUnsafeFolder"; }
};
// The system gives no temporary directory, or one whose path does not fit the caller's buffer,
// or a path formed in it would be longer than MaxPathLength.
class ETempPathError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "ETempPathError"; }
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

// The arguments the program was started with, after the program's own name, as UTF-8. Windows:
// the wide command line as CommandLineToArgvW splits it, so that names outside the ANSI code page
// arrive whole (argc and argv are not looked at there); POSIX: argv as it is.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// The report of an error that nothing caught: the title "Anwendungsfehler" and the text
//   "Exception <class> in Modul <program file name> bei <address>."
//   "<message><'.' when the message is not empty and does not end in one>"
// where <class> is the error's class name without namespaces and <address> the place it was
// raised, relative to the program's load address, in eight upper-case hexadecimal digits
// (00000000 for an error that carries no address). On Windows a task-modal message box with an
// error icon, except where nobody can answer one (the process's window station is not visible: a
// service, session 0): then the text goes to the Application event log (source
// "Setup_Brimvale") and to standard error where one is attached. On POSIX the title and the two
// lines on standard error.
void ReportUncaughtError(const std::exception& error);

// The report's text for an error, both lines, without the title (joined by a newline).
std::string UncaughtErrorText(const std::exception& error);

// ---------------------------------------------------------------------------------------------
// Folders.

// The counterpart of GetTempPathW, in UTF-8: sets path to the user's temporary directory, ending
// in the path separator, and answers its length in the system's units (PathLength) without a
// terminating zero. If it does not fit a buffer of buffer_length such units with the zero, path
// is left alone and the answer is the length needed, zero included (more than buffer_length).
// 0 means the system has none. Windows: GetTempPath2W where kernel32 has it, else
// GetTempPathW. POSIX: $TMPDIR when it is set to an absolute path, else /tmp, counted in bytes.
// The folder need not exist.
std::uint32_t GetTempPath(std::uint32_t buffer_length, std::string& path);

// Creates the folder and every missing parent. Answers true when the folder exists afterwards
// (an existing folder counts as success). New folders are made accessible to the current user
// only where the system has such a notion (POSIX: mode 0700; Windows: the user as owner and a
// protected DACL with full access for the user, SYSTEM and the Administrators only, passed on to
// what is made inside). Windows: on false, GetLastError() tells why.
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
// link planted under its name in a shared C:\Windows\Temp), owned by the user (elevated or as
// SYSTEM: also by SYSTEM or the Administrators), and no other SID may add to it, delete in it,
// delete it, change its rights or owner, or change the files made inside through what they
// inherit (platform/win32/folder_security_win32.h); else EUnsafeFolder. Its rights are read from
// the handle it is then held open by, without delete sharing, to the end of the run, so that
// nobody can rename it away and put something else in its place. A folder that is not there is
// left to the file creations.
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
// program file, its bytes checked whole before it is answered. Raises EResNotFound, naming name
// as asked, when the program file holds no such entry or it cannot be loaded (no payload, a
// cut-off payload), and EResDamaged when the entry is there but fails its check (its checksum).
// POSIX checks a large entry in pieces on several threads, or on the calling thread where none can
// be made.
ResourceEntry FindResourceEntry(std::string_view kind, std::string_view name);

// Writes the whole entry to path: creates the file, or empties an existing one, for reading and
// writing without sharing, writes all bytes straight from the entry (Win32: in one write; POSIX:
// 128 KiB a call, a partial write going on where it stopped) and closes the file on every path.
// An empty entry gives an empty file. Raises EFCreateError when the file cannot be created or
// emptied and EWriteError, naming the file and the system's reason, when fewer bytes were
// written than the entry holds; the part written is removed then, so no cut file is left.
void SaveEntryToFile(const ResourceEntry& entry, const std::string& path);

// ---------------------------------------------------------------------------------------------
// Starting a program.

// The counterpart of ShellExecuteW(0, verb, file, parameters, directory, show_mode) for the verb
// "open" on a program file: starts file as a separate process, with directory as its working
// directory and the arguments exactly as given (none: no arguments), and returns without
// waiting for it. Windows: each argument quoted so that CommandLineToArgvW gives it back as it
// is (no arguments: parameters ""); POSIX: the arguments are the program's argv after its name.
// Answers a value above 32 when the program was started, 32 or less otherwise. POSIX: the file
// first gets its owner's execute permission; the program runs in a session of its own with standard
// input from /dev/null and is never waited for (it leaves no zombie); show_mode has no meaning
// there.
std::intptr_t ShellOpen(const std::string& verb, const std::string& file,
                        const std::vector<std::string>& arguments, const std::string& directory,
                        int show_mode);

// The system's text for why the last ShellOpen answered 32 or less ("No such file or directory").
std::string ShellOpenErrorText();

}  // namespace platform
