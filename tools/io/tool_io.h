// tool_io: what the publisher tools do with bytes and files beside their own work, written once:
// an open handle as a byte source or sink, the copy from one to the other, a stream spooled into
// a scratch file, a file copied out again, and the one error they raise. The tools' commands
// (hzl, preinst) are thin layers over it and over the libraries: only a tool's main turns an Error
// into its message and exit status.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "decompress/byte_stream.h"
#include "platform/platform.h"
#include "platform/threads.h"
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

// A sink that hands its bytes to a thread of its own, which writes them to `to` while the caller
// goes on: an expansion's decode and the system's work of taking its output (on a file system in
// memory or in the page cache, a sixth to a fifth of the whole expansion) run side by side. The
// bytes reach `to` in the order given, BackgroundBlock at a time; the thread starts with the
// first full block, so a small output is written by the caller alone, as it is without a thread
// to be had. A failure of `to` is raised by the Write or the Flush after it.
class BackgroundSink : public io::ByteSink {
 public:
  static constexpr std::size_t BackgroundBlock = std::size_t{1} << 18;
  static constexpr std::size_t Blocks = 4;

  explicit BackgroundSink(io::ByteSink& to);
  // Waits for the writes handed over; raises nothing (a failure is lost: Flush first).
  ~BackgroundSink() override;
  BackgroundSink(const BackgroundSink&) = delete;
  BackgroundSink& operator=(const BackgroundSink&) = delete;

  void Write(const std::uint8_t* bytes, std::size_t count) override;
  // Every byte given has reached `to`; raises its failure where there was one.
  void Flush();

 private:
  void HandOver();  // the block being filled goes to the writer (or to `to` without one)
  void Drain();     // the writer's loop
  void RaiseFailure();

  io::ByteSink& to_;
  // Left unset until written (no zeroing, no pages touched that a short output does not need).
  std::array<std::unique_ptr<std::uint8_t[]>, Blocks> blocks_;
  std::array<std::size_t, Blocks> sizes_{};
  std::size_t filling_ = 0;  // the block Write fills, and how much of it
  std::size_t filled_ = 0;
  bool no_thread_ = false;  // none could be made: the caller writes
  // Blocks free to fill, the one being filled not among them; blocks handed over.
  platform::Semaphore free_{Blocks - 1};
  platform::Semaphore full_{0};
  std::exception_ptr failure_;  // the writer's, set once, before failed_
  std::atomic<bool> failed_{false};
  std::unique_ptr<platform::Thread> writer_;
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
