// compress_cmd: "hzl compress": each input to its own container, checked by decoding it back
// before it is put in place.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "encode/encode.h"
#include "platform/tool_files.h"
#include "tools/hzl/commands.h"
#include "tools/hzl/files.h"
#include "tools/hzl/options.h"

namespace hzl {
namespace {

// Compresses inputs one at a time, trusting a container only after it has been decoded again and
// compared with its input. The command function checks all arguments first, then hands each name
// to CompressOne. That encodes into a temporary file through small adapters around the handle
// reader and writer, closes everything, reopens container and input by name, and runs the decoder
// into a comparer. Only then is the result renamed into place or copied to standard output. An
// input of unknown size is spooled to a scratch file first, since its length goes in front of the
// stream and its bytes are needed twice.
constexpr const char* kUsage =
    "Usage: hzl compress [OPTION]... [FILE]...\n"
    "Make a \"!HZL\" container of each FILE (at most 2147483647 bytes), named FILE with its\n"
    "last character replaced by '_' (Setup.exe -> Setup.ex_). With no FILE, or when FILE is -,\n"
    "read standard input and write standard output.\n"
    "\n"
    "Options:\n"
    "  -1 ... -9         fast ... small (default -6); --fast is -1, --best is -9\n"
    "  -T, --threads=N   use N threads in all (default 0: as many as help, at most 4);\n"
    "                    levels 4 to 9 find matches on the others, and any N gives the\n"
    "                    same container\n"
    "  -c, --stdout      write the container to standard output (one FILE only)\n"
    "  -o, --output=OUT  name the container OUT (one FILE only); - is standard output\n"
    "  -f, --force       replace an existing output file (a regular file, nothing else)\n"
    "  -k, --keep        keep the input (always done; accepted for gzip's users)\n"
    "  -q, --quiet       say nothing but errors\n"
    "  -v, --verbose     report sizes and ratio; on a terminal, show what is being done\n"
    "      --sync        have the output reach the disk before it is put in place\n"
    "  -h, --help        show this help and exit\n"
    "\n"
    "Each container is decoded back and compared with its input before it is written. It is\n"
    "written under a temporary name in its folder and renamed into place only when whole, with\n"
    "the input's permissions and modification time: a failure or an interrupt leaves no file\n"
    "behind and an existing output as it was. Compressed data is never written to a terminal.\n"
    "\n"
    "Exit status: 0 on success, 1 on a failure (the others are still done), 2 on a usage error.\n";

// Counts what goes through to the sink: the container's size.
class CountingSink : public io::ByteSink {
 public:
  explicit CountingSink(io::ByteSink& sink) : sink_(sink) {}
  void Write(const std::uint8_t* bytes, std::size_t count) override {
    sink_.Write(bytes, count);
    written_ += count;
  }
  std::uint64_t Written() const { return written_; }

 private:
  io::ByteSink& sink_;
  std::uint64_t written_ = 0;
};

// What is being done, with its share done, on the terminal's progress line: the encoder's count
// of bytes coded, then the check's count of bytes decoded.
class StageProgress : public io::Progress {
 public:
  StageProgress(TerminalProgress& line, std::string stage)
      : line_(line), stage_(std::move(stage)) {}
  void Coded(std::uint64_t bytes, std::uint64_t total) override {
    if (!throttle_.Due()) return;
    const std::uint64_t percent = total > 0 ? 100 * std::min(bytes, total) / total : 100;
    line_.Show(stage_ + ": " + std::to_string(percent) + "% (" + std::to_string(bytes) + " of " +
               std::to_string(total) + " bytes)");
  }

 private:
  TerminalProgress& line_;
  std::string stage_;
  Throttle throttle_;
};

// Opens a file this command wrote or names for reading again; raises Error.
platform::FileHandle Reopen(const std::string& path, const std::string& display) {
  const platform::FileHandle handle = platform::FileOpenRead(path);
  if (handle <= 0) throw Error(display + ": cannot be opened again: " + platform::LastErrorText());
  return handle;
}

// Compares what the decoder gives with the input, read again as it goes.
class Comparer : public io::ByteSink {
 public:
  explicit Comparer(io::ByteSource& input) : input_(input), block_(tools::CopyBlock) {}
  void Write(const std::uint8_t* bytes, std::size_t count) override {
    while (count > 0 && !differs_) {
      if (at_ == held_) {
        held_ = input_.Read(block_.data(), block_.size());
        at_ = 0;
        if (held_ == 0) {
          differs_ = true;  // the decode gives more than the input holds
          return;
        }
      }
      const std::size_t n = std::min(count, held_ - at_);
      if (std::memcmp(bytes, block_.data() + at_, n) != 0) differs_ = true;
      at_ += n;
      bytes += n;
      count -= n;
    }
  }
  // Whether everything decoded was the input, and the input has no more.
  bool Same() {
    if (differs_ || at_ != held_) return false;
    std::uint8_t byte;
    return input_.Read(&byte, 1) == 0;
  }

 private:
  io::ByteSource& input_;
  std::vector<std::uint8_t> block_;
  std::size_t held_ = 0;
  std::size_t at_ = 0;
  bool differs_ = false;
};

// The input's name, a colon and why nothing was written, for every refusal after the encode.
Error NothingWritten(const Input& in, const std::string& why) {
  return Error(in.Display() + ": " + why + "; nothing written");
}

// The container of the input, to target; answers its size. Raises Error.
std::uint64_t Encode(Input& in, platform::FileHandle source_handle, std::uint64_t declared,
                     platform::TemporaryFile& target, const std::string& target_display,
                     const Options& options, TerminalProgress& progress) {
  HandleSink file(target.Handle(), target_display);
  CountingSink sink(file);
  const std::vector<std::uint8_t> header = encode::ContainerHeader(declared);
  sink.Write(header.data(), header.size());
  HandleSource source(source_handle, in.Display());
  StageProgress coding(progress, "encoding at level " + std::to_string(options.level));
  encode::Options coding_options = encode::LevelOptions(options.level);
  coding_options.threads = options.threads == 0 ? -1 : options.threads - 1;
  const std::uint64_t read =
      encode::EncodeStreamed(source, sink, coding_options, &coding, declared);
  if (read != declared) throw NothingWritten(in, "changed its size while it was read");
  if (!in.Unchanged()) throw Error(in.ChangedText("nothing written"));
  return sink.Written();
}

// The check: the container as written, decoded, against the input read once more (by its name,
// or the spool). Raises Error.
void Check(const Input& in, const std::string& in_path, bool spooled, const std::string& path,
           const std::string& display, TerminalProgress& progress) {
  const platform::FileCloser container(Reopen(path, display));
  const platform::FileHandle again = spooled ? Reopen(in_path, in.Display()) : OpenAgain(in_path);
  if (again <= 0)
    throw Error(in.Display() + ": cannot be opened again: " + platform::LastErrorText());
  const platform::FileCloser again_closer(again);
  if (!spooled && !in.Unchanged(again)) throw Error(in.ChangedText("nothing written"));
  HandleSource container_source(container.Get(), display);
  HandleSource input_source(again, in.Display());
  Comparer comparer(input_source);
  StageProgress checking(progress, "checking");
  const DecodeReport report = DecodeContainer(container_source, &comparer, &checking);
  if (!spooled && (!in.Unchanged() || !in.Unchanged(again)))
    throw Error(in.ChangedText("nothing written"));
  if (report.verdict != Verdict::Whole || !comparer.Same())
    throw NothingWritten(in, "the container made does not decode back to the input");
}

void CompressOne(const std::string& name, const Options& options) {
  Input in;
  in.Open(name, false);
  Output out;
  // Standard input goes to standard output unless -o names a file; "-o -" is standard output.
  const bool to_stdout = options.to_stdout || (in.IsStandardInput() && !options.has_output) ||
                         (options.has_output && options.output == "-");
  if (to_stdout) {
    out.OpenStandardOutput(true);
  } else {
    std::string path = options.output;
    if (!options.has_output) {
      path = name;
      path.back() = '_';
    }
    out.OpenFile(path, in, options.force);
  }
  TerminalProgress progress(in.Display(), options.verbose && StderrIsTerminal());
  const std::string too_large = in.Display() + ": " + encode::TooLargeText;
  // The input is read twice, to encode it and to check the container against it: a file by its
  // name, anything else spooled first.
  std::int64_t size = in.IsStandardInput() ? -1 : platform::FileSize(in.Handle());
  if (size > static_cast<std::int64_t>(encode::MaxInputSize)) throw Error(too_large);
  std::unique_ptr<platform::TemporaryFile> spool;
  std::string in_path = in.Name();
  if (size < 0) {
    progress.Show("reading");
    HandleSource from(in.Handle(), in.Display());
    spool = tools::Spool(from, in.Display(), "hzl", encode::MaxInputSize, too_large);
    in_path = spool->Path();
    in.Close();
  }
  const platform::FileHandle source_handle = spool ? Reopen(in_path, in.Display()) : in.Handle();
  platform::FileCloser source_closer(spool ? source_handle : 0);
  if (spool) size = platform::FileSize(source_handle);
  if (size < 0 || size > static_cast<std::int64_t>(encode::MaxInputSize)) throw Error(too_large);
  const auto declared = static_cast<std::uint64_t>(size);

  // The container goes to the output's temporary, or for standard output to a scratch file, and
  // only from there, checked, to standard output.
  std::unique_ptr<platform::TemporaryFile> scratch;
  platform::TemporaryFile* target = out.Temporary();
  if (out.IsStandardOutput()) {
    scratch = ScratchFile("stdout", "stdout");
    target = scratch.get();
  }
  const std::string target_display = scratch ? scratch->Path() : out.Display();
  const std::uint64_t total =
      Encode(in, source_handle, declared, *target, target_display, options, progress);
  if (options.sync && !scratch) platform::FileFlush(target->Handle());
  // The temporary is held without sharing while open: the check opens it again, and the input a
  // second time beside the first (readers share it), which must still be the same file.
  target->Close();
  source_closer.Close();
  Check(in, in_path, spool != nullptr, target->Path(), target_display, progress);
  in.Close();
  progress.Clear();
  if (scratch) {
    HandleSink to(out.Handle(), out.Display());
    tools::CopyFile(scratch->Path(), to, "cannot be opened again");
  } else {
    out.Finish(in, options.force, options.sync);
  }
  if (options.verbose) {
    const double percent =
        declared > 0 ? 100.0 * static_cast<double>(total) / static_cast<double>(declared) : 0.0;
    char ratio[32];
    std::snprintf(ratio, sizeof ratio, "%.1f%%", percent);
    Say(in.Display() + " -> " + out.Display() + ": " + std::to_string(declared) + " -> " +
        std::to_string(total) + " bytes (" + ratio + ")");
  }
}

// CompressOne, with the libraries' own failures (memory, the encoder's refusals) in the words of
// this command.
void CompressNamed(const std::string& name, const Options& options) {
  const std::string display = name == "-" ? "stdin" : name;  // as Input::Display names it
  try {
    CompressOne(name, options);
  } catch (const Error&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw Error(display + ": not enough memory to compress it");
  } catch (const std::exception& error) {
    throw Error(display + ": " + error.what());
  }
}

}  // namespace

int CompressCommand(const std::vector<std::string>& args) {
  Options options;
  std::vector<std::string> names;
  if (const auto status = StartCommand(Command::Compress, "compress", kUsage, args, options, names))
    return *status;
  if (options.has_output && options.to_stdout)
    return UsageError("compress", "-c and -o both name the output");
  if ((options.has_output || options.to_stdout) && names.size() > 1)
    return UsageError("compress", "-c and -o take one FILE; each of several gets its own name");
  if (options.has_output && options.output.empty())
    return UsageError("compress", "an empty output name");
  for (const std::string& name : names) {
    if (name != "-" && name.back() == '_' && !options.has_output && !options.to_stdout) {
      return UsageError("compress",
                        name + ": ends in '_' already (a container?); name the output with -o");
    }
  }
  int status = 0;
  for (const std::string& name : names) {
    if (Attempt([&] { CompressNamed(name, options); }) != 0) status = 1;
  }
  return status;
}

}  // namespace hzl
