// files: what every hzl command does with its files: opening an input (a file, or standard input
// for "-"), the rules for an output (never the input, never an existing file without -f, never
// anything but a regular file), writing it under a temporary name and putting it in place with
// the input's permissions and time, and the messages, each starting "hzl: ". What fails raises
// tools::Error with the message's text; only main says it (Attempt, commands.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "decompress/byte_stream.h"
#include "decompress/container.h"
#include "platform/platform.h"
#include "platform/tool_files.h"
#include "tools/io/tool_io.h"

namespace hzl {

// The container module's check, as every command uses it, and the tools' plumbing.
using container::DecodeContainer;
using container::DecodeReport;
using container::DescribeDamage;
using container::Verdict;
using tools::Error;
using tools::HandleSink;
using tools::HandleSource;

// Writes "hzl: <text>" and a line break to standard error.
void Say(const std::string& text);
// Writes text to standard output as it is. Both show names of any script as they are, on a
// console as on a pipe (platform::WriteText). A standard output that is closed or fails (a full
// disk) is said once ("stdout: write error: ..."), and answers false.
bool Print(const std::string& text);
// Whether a Print failed: the command then fails too, whatever else it did.
bool PrintFailed();

// Whether standard error is a terminal (for progress).
bool StderrIsTerminal();

// An input of a command: a file by name, or standard input for "-".
class Input {
 public:
  Input() = default;
  ~Input() { Close(); }
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  // Opens it. A file by name must be a regular file (also through a link): a folder, a pipe, a
  // device or a socket is refused, and a FIFO without waiting for it; only standard input may be
  // a stream. Other readers may read it meanwhile (platform::FileOpenInput). Compressed data (for
  // expand and test) is not read from a terminal. Raises Error telling why it cannot be read.
  void Open(const std::string& name, bool compressed_data);
  void Close();

  bool IsStandardInput() const { return name_ == "-"; }
  const std::string& Name() const { return name_; }
  // The name for messages: "stdin" for standard input.
  const std::string& Display() const { return display_; }
  platform::FileHandle Handle() const { return handle_; }
  // Known for a regular file: its permissions and modification time, for the output.
  const platform::FileStamp& Stamp() const { return stamp_; }
  // For a file by name: whether handle (this one, or one opened again by the name) is still the
  // file opened, unchanged: the same file, size and times (platform::FileState). Always true for
  // standard input, which is read once.
  bool Unchanged(platform::FileHandle handle) const;
  bool Unchanged() const { return Unchanged(handle_); }
  // The message for an input that changed while it was read, and what became of the output.
  std::string ChangedText(const std::string& consequence) const;

 private:
  std::string name_;
  std::string display_;
  platform::FileHandle handle_ = 0;
  platform::FileStamp stamp_;
  platform::FileState state_;
};

// Opens a file by name again for reading, as Input::Open does; -1 when it cannot be.
platform::FileHandle OpenAgain(const std::string& path);

// Whether the regular file at path starts as a container does ("!HZL"). False for anything that
// cannot be read, or is not a regular file.
bool IsContainer(const std::string& path);

// Where a command's result goes: standard output, or a file written under a temporary name in
// its folder and put in place only when it is whole.
class Output {
 public:
  Output() = default;
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Standard output. Compressed data is never written to a terminal. Raises Error telling why.
  void OpenStandardOutput(bool compressed_data);
  // The file at path, for the input. Refused (Error): the input itself (by name, through a link
  // or under another name of the same file); an existing file without force; a symbolic link, a
  // folder, a device or a pipe, even with force. Then the temporary is made.
  void OpenFile(const std::string& path, const Input& input, bool force);

  bool IsStandardOutput() const { return standard_; }
  platform::FileHandle Handle() const;
  const std::string& Display() const { return display_; }
  // The temporary, for a writer that opens it by its name; null for standard output.
  platform::TemporaryFile* Temporary() { return temporary_.get(); }

  // Puts the file in place, with the input's permissions and modification time where the input
  // is a regular file; with sync, its bytes reach the disk first. A file that appeared at the
  // path meanwhile is kept (without force), and so is anything but a regular file. On failure
  // removes the temporary and raises Error telling why. Nothing to do for standard output.
  void Finish(const Input& input, bool force, bool sync);
  // Removes the temporary; an existing output stays as it was.
  void Discard();

 private:
  bool standard_ = false;
  platform::FileHandle standard_handle_ = 0;
  std::string display_;
  std::unique_ptr<platform::TemporaryFile> temporary_;
};

// A scratch file of hzl's (tools::ScratchFile), for what the library must find under a name: the
// output on its way to standard output. Raises Error "<display>: no temporary file to hold it".
std::unique_ptr<platform::TemporaryFile> ScratchFile(const std::string& display,
                                                     const std::string& what);

// Whether a progress line is due: the first time, and then at most four times a second.
class Throttle {
 public:
  bool Due();
  // The next Due() is again the first.
  void Reset() { started_ = false; }

 private:
  bool started_ = false;
  std::chrono::steady_clock::time_point last_{};
};

// The share of the declared length decoded so far, on standard error while it is a terminal,
// redrawn at most four times a second; Clear() takes the line away.
class TerminalProgress : public io::Progress {
 public:
  TerminalProgress(std::string display, bool enabled)
      : display_(std::move(display)), enabled_(enabled) {}
  ~TerminalProgress() override { Clear(); }
  TerminalProgress(const TerminalProgress&) = delete;
  TerminalProgress& operator=(const TerminalProgress&) = delete;
  void Coded(std::uint64_t bytes, std::uint64_t declared) override;
  // A line of its own, such as "encoding", while it is enabled.
  void Show(const std::string& text);
  void Clear();

 private:
  std::string display_;
  bool enabled_;
  bool shown_ = false;
  std::size_t width_ = 0;
  Throttle throttle_;
};

}  // namespace hzl
