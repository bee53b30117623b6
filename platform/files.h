// The part of the platform interface that the decompression library needs, and that it carries
// into the installed decoder library (platform_files): the error base class and the plain file
// operations. The rest of the interface (platform.h, which includes this) stays with the
// programs of this system.
//
// Paths are UTF-8; the Windows backend hands them to the system's wide calls. Nothing in this
// header depends on an OS header.
#pragma once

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
  // The class's own name without namespaces, for the report of an error that nothing caught:
  // every class of the system overrides it, so the report needs no demangler of the run-time
  // type (the programs stay small).
  virtual const char* ClassName() const noexcept { return "Exception"; }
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

// A path in the system's wide characters (UTF-16 on Windows, UTF-32 on POSIX) as the UTF-8 that
// the file operations take; a UTF-16 unit without its pair is carried as platform/unicode.h
// carries it, a value that is no character becomes '?'.
std::string PathFromWide(std::wstring_view path);

}  // namespace platform
