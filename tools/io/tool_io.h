// tool_io: what the publisher tools do with bytes and files beside their own work, written once:
// an open handle as a byte source or sink, the copy from one to the other, a stream spooled into
// a scratch file, a file copied out again, and the one error they raise. The tools' commands
// (hzl, preinst) are thin layers over it and over the libraries: only a tool's main turns an Error
// into its message and exit status.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "decompress/byte_stream.h"
#include "platform/platform.h"
#include "platform/tool_files.h"

namespace tools {

// A failure of a tool's work on one input: its text (one line, or two where the second tells the
// likely intent) is the whole message, without the tool's name, which its main puts before each
// line.
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& text, std::string more = "")
      : std::runtime_error(text), more_(std::move(more)) {}
  // The second line; empty for none.
  const std::string& More() const { return more_; }

 private:
  std::string more_;
};

// The bytes a copy moves at a time.
inline constexpr std::size_t CopyBlock = std::size_t{1} << 16;

// An open handle as a ByteSource: raises Error "<display>: read error: <reason>".
class HandleSource : public io::ByteSource {
 public:
  HandleSource(platform::FileHandle handle, std::string display)
      : handle_(handle), display_(std::move(display)) {}
  std::size_t Read(std::uint8_t* buffer, std::size_t count) override;

 private:
  platform::FileHandle handle_;
  std::string display_;
};

// An open handle as a ByteSink: raises Error "<display>: write error: <reason>".
class HandleSink : public io::ByteSink {
 public:
  HandleSink(platform::FileHandle handle, std::string display)
      : handle_(handle), display_(std::move(display)) {}
  void Write(const std::uint8_t* bytes, std::size_t count) override;

 private:
  platform::FileHandle handle_;
  std::string display_;
};

// Copies from to to, CopyBlock bytes at a time, until from ends; answers the bytes copied. Once
// more than limit bytes have been read it stops before writing the block that passed it, and
// answers more than limit.
std::uint64_t Copy(io::ByteSource& from, io::ByteSink& to,
                   std::uint64_t limit = std::numeric_limits<std::uint64_t>::max());

// A new file in the system's temporary folder, named "<tool>-<what>" with the temporary's random
// part, for what a library must find under a name (standard input spooled, or output on its way
// to standard output). Null, LastErrorText telling why, when none can be made.
std::unique_ptr<platform::TemporaryFile> ScratchFile(const std::string& tool,
                                                     const std::string& what);

// Everything from (named display in messages) copied into a scratch file of the tool's, which is
// closed and answered. Raises Error "<display>: no temporary file to hold it: <reason>" when none
// can be made, too_large once from has given more than limit bytes, and the source's and the
// file's errors.
std::unique_ptr<platform::TemporaryFile> Spool(
    io::ByteSource& from, const std::string& display, const std::string& tool,
    std::uint64_t limit = std::numeric_limits<std::uint64_t>::max(),
    const std::string& too_large = "");

// The file at path, opened again for reading and copied to to. Raises Error "<path>: <cannot>:
// <reason>" when it cannot be opened, and the copy's errors.
void CopyFile(const std::string& path, io::ByteSink& to, const std::string& cannot);

}  // namespace tools
