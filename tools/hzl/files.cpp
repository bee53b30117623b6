// files: inputs, outputs and messages of the hzl commands.
#include "tools/hzl/files.h"

#include <algorithm>
#include <utility>

namespace hzl {
namespace {

using platform::PathKind;

// What is wrong with an occupant of an output's path that is never replaced, or "" for one that
// may be (nothing, or a regular file).
std::string NeverReplaced(const std::string& path) {
  // Serves twice: OpenFile asks before any work is done, and Finish asks again after a failed
  // commit to explain what is in the way.
  switch (platform::PathKindOf(path)) {
    case PathKind::None:
    case PathKind::File:
      return "";
    case PathKind::Link:
      return path + ": is a symbolic link; not replaced (not even with -f)";
    case PathKind::Folder:
      return path + ": is a folder; not replaced";
    case PathKind::Other:
      // A path that cannot be looked at (a folder on the way that is missing or closed to us) is
      // left to the creation of the temporary, which gives the system's reason.
      if (!platform::FileExists(path)) return "";
      return path + ": is not a regular file (a device, a pipe or a socket); not replaced";
  }
  return "";
}

// What keeps an input from being read, for its message.
std::string CannotOpenText(const std::string& name, platform::InputRefused refused,
                           const std::string& reason) {
  using platform::InputRefused;
  const char* what = nullptr;
  switch (refused) {
    case InputRefused::None:
      return name + ": cannot be opened: " + reason;
    case InputRefused::Held:
      return name + ": cannot be read now: another program holds it locked, as a writer does; " +
             "try again when it is done";
    case InputRefused::Folder:
      return name + ": is a folder";
    case InputRefused::Pipe:
      what = "a named pipe (FIFO)";
      break;
    case InputRefused::CharacterDevice:
      what = "a character device";
      break;
    case InputRefused::BlockDevice:
      what = "a block device";
      break;
    case InputRefused::Socket:
      what = "a socket";
      break;
    case InputRefused::OtherKind:
      what = "something other than a file";
      break;
  }
  const std::string through =
      platform::PathKindOf(name) == PathKind::Link ? "a symbolic link to " : "";
  return name + ": is " + through + what +
         ", not a regular file; not read (a stream is read only as standard input)";
}

}  // namespace

void Say(const std::string& text) {
  (void)platform::WriteText(platform::StandardStream::Error, "hzl: " + text + "\n");
}

namespace {

bool print_failed = false;

}  // namespace

bool Print(const std::string& text) {
  if (print_failed) return false;
  if (platform::WriteText(platform::StandardStream::Output, text)) return true;
  print_failed = true;
  Say("stdout: write error: " + platform::LastErrorText());
  return false;
}

bool PrintFailed() {
  return print_failed;
}

bool StderrIsTerminal() {
  const platform::FileHandle error = platform::OpenStandardStream(platform::StandardStream::Error);
  // Without a usable standard error the answer is no, which keeps the progress display off.
  if (error <= 0) return false;
  const bool terminal = platform::IsTerminal(error);
  platform::FileClose(error);
  return terminal;
}

void Input::Open(const std::string& name, bool compressed_data) {
  Close();
  name_ = name;
  stamp_ = platform::FileStamp{};
  if (IsStandardInput()) {
    display_ = "stdin";
    handle_ = platform::OpenStandardStream(platform::StandardStream::Input);
    if (handle_ <= 0) {
      handle_ = 0;
      throw Error("stdin: cannot be read: " + platform::LastErrorText());
    }
    if (compressed_data && platform::IsTerminal(handle_)) {
      Close();
      throw Error(
          "compressed data not read from a terminal; name a file or redirect standard input");
    }
    return;
  }
  display_ = name;
  platform::InputRefused refused = platform::InputRefused::None;
  handle_ = platform::FileOpenInput(name, refused);
  if (handle_ <= 0) {
    handle_ = 0;
    throw Error(CannotOpenText(name, refused, platform::LastErrorText()));
  }
  (void)platform::FileStampOf(handle_, stamp_);
  (void)platform::FileStateOf(handle_, state_);
}

bool Input::Unchanged(platform::FileHandle handle) const {
  if (IsStandardInput()) return true;
  platform::FileState now;
  return state_.known && platform::FileStateOf(handle, now) && now == state_;
}

std::string Input::ChangedText(const std::string& consequence) const {
  return display_ +
         ": changed while it was read (its size, its time or the file under its name); " +
         consequence;
}

platform::FileHandle OpenAgain(const std::string& path) {
  platform::InputRefused refused = platform::InputRefused::None;
  return platform::FileOpenInput(path, refused);
}

bool IsContainer(const std::string& path) {
  platform::InputRefused refused = platform::InputRefused::None;
  const platform::FileCloser file(platform::FileOpenInput(path, refused));
  if (file.Get() <= 0) return false;
  char magic[4] = {};
  std::int32_t got = 0;
  while (got < 4) {
    const std::int32_t n = platform::FileRead(file.Get(), magic + got, 4 - got);
    if (n <= 0) return false;
    got += n;
  }
  return magic[0] == '!' && magic[1] == 'H' && magic[2] == 'Z' && magic[3] == 'L';
}

// May be called repeatedly, as the destructor does after an explicit Close. The name, display name
// and stamp stay for messages and for Output::Finish.
void Input::Close() {
  if (handle_ > 0) platform::FileClose(handle_);
  handle_ = 0;
}

Output::~Output() {
  Discard();
}

void Output::OpenStandardOutput(bool compressed_data) {
  standard_ = true;
  display_ = "stdout";
  standard_handle_ = platform::OpenStandardStream(platform::StandardStream::Output);
  if (standard_handle_ <= 0) {
    standard_handle_ = 0;
    throw Error("stdout: cannot be written: " + platform::LastErrorText());
  }
  if (compressed_data && platform::IsTerminal(standard_handle_)) {
    throw Error(
        "compressed data not written to a terminal; name the output with -o, or redirect "
        "standard output");
  }
}

void Output::OpenFile(const std::string& path, const Input& input, bool force) {
  standard_ = false;
  display_ = path;
  // Replaced only at the end, an output that is the input would take the input's place.
  if (!input.IsStandardInput() && platform::SameFile(input.Name(), path))
    throw Error(path + ": is the input file itself; not overwritten");
  const std::string never = NeverReplaced(path);
  if (!never.empty()) throw Error(never);
  if (!force && platform::PathKindOf(path) == PathKind::File)
    throw Error(path + ": already exists; not overwritten (-f replaces it)");
  temporary_ = std::make_unique<platform::TemporaryFile>(path);
  if (!temporary_->Live()) {
    const std::string reason = platform::LastErrorText();
    temporary_.reset();
    throw Error(path + ": cannot be created: " + reason);
  }
}

platform::FileHandle Output::Handle() const {
  if (standard_) return standard_handle_;
  return temporary_ ? temporary_->Handle() : 0;
}

void Output::Finish(const Input& input, bool force, bool sync) {
  if (standard_) return;
  if (!temporary_) throw Error(display_ + ": cannot be put in place: it was never made");
  if (sync && temporary_->Handle() > 0) platform::FileFlush(temporary_->Handle());
  if (input.Stamp().known) temporary_->Keep(input.Stamp());
  const auto replace =
      force ? platform::TemporaryFile::Replace::File : platform::TemporaryFile::Replace::Nothing;
  const bool placed = temporary_->Commit(platform::TemporaryFile::Kind::Data, replace);
  const std::string reason = platform::LastErrorText();
  temporary_.reset();
  if (placed) return;
  const std::string never = NeverReplaced(display_);
  if (!never.empty()) throw Error(never);
  if (!force && platform::PathKindOf(display_) == PathKind::File)
    throw Error(display_ + ": appeared while hzl was working; not overwritten");
  throw Error(display_ + ": cannot be put in place: " + reason);
}

// After Finish there is no temporary left, so the destructor's call here can't remove a file
// already in place. It also closes the standard output handle.
void Output::Discard() {
  if (temporary_) temporary_->Discard();
  temporary_.reset();
  if (standard_handle_ > 0) platform::FileClose(standard_handle_);
  standard_handle_ = 0;
}

std::unique_ptr<platform::TemporaryFile> ScratchFile(const std::string& display,
                                                     const std::string& what) {
  auto file = tools::ScratchFile("hzl", what);
  if (!file) throw Error(display + ": no temporary file to hold it: " + platform::LastErrorText());
  return file;
}

bool Throttle::Due() {
  const auto now = std::chrono::steady_clock::now();
  if (started_ && now - last_ < std::chrono::milliseconds(250)) return false;
  started_ = true;
  last_ = now;
  return true;
}

void TerminalProgress::Coded(std::uint64_t bytes, std::uint64_t declared) {
  if (!enabled_ || declared == 0 || !throttle_.Due()) return;
  const std::uint64_t percent = 100 * bytes / declared;
  Show(std::to_string(percent) + "% (" + std::to_string(bytes) + " of " + std::to_string(declared) +
       " bytes)");
}

void TerminalProgress::Show(const std::string& text) {
  if (!enabled_) return;
  std::string line = "\rhzl: ";
  line += display_;
  line += ": ";
  line += text;
  // Over the longer line before it, if any.
  const std::size_t width = line.size() - 1;
  if (width < width_) line.append(width_ - width, ' ');
  width_ = std::max(width, width_);
  (void)platform::WriteText(platform::StandardStream::Error, line);
  shown_ = true;
}

void TerminalProgress::Clear() {
  if (!shown_) return;
  std::string blank(width_ + 2, ' ');
  blank.front() = '\r';
  blank.back() = '\r';
  (void)platform::WriteText(platform::StandardStream::Error, blank);
  shown_ = false;
  width_ = 0;
  throttle_.Reset();
}

}  // namespace hzl
