// compress_cmd: "hzl compress": each input to its own container, checked by decoding it back
// before it is put in place.
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

#include "encode/encode.h"
#include "encode/extended.h"
#include "tools/hzl/checked_decode.h"
#include "tools/hzl/commands.h"
#include "tools/hzl/files.h"
#include "tools/hzl/options.h"

namespace hzl {
namespace {

constexpr const char* kUsage =
    "Usage: hzl compress [OPTION]... [FILE]...\n"
    "Make a \"!HZL\" container of each FILE (at most 2147483647 bytes), named FILE with its\n"
    "last character replaced by '_' (Setup.exe -> Setup.ex_). With no FILE, or when FILE is -,\n"
    "read standard input and write standard output.\n"
    "\n"
    "Options:\n"
    "  -1 ... -9         fast ... small (default -6); --fast is -1, --best is -9\n"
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

// Reads the whole input into the encoder's layout; answers its size. Refuses an input too large
// for a container's signed 32-bit length before reading it where its size is known, and as soon
// as it grows beyond that otherwise.
std::size_t ReadWhole(const Input& in, std::vector<std::uint8_t>& buffer) {
  constexpr std::size_t Chunk = std::size_t{1} << 20;
  const std::string too_large =
      in.Display() + ": too large for a container (more than 2147483647 bytes)";
  const std::int64_t known = platform::FileSize(in.Handle());
  if (known > static_cast<std::int64_t>(encode::MaxInputSize)) throw IoError(too_large);
  if (known > 0)
    buffer.reserve(encode::ExtendedPrefix + static_cast<std::size_t>(known) + Chunk +
                   encode::ExtendedPadding);
  HandleReader reader(in.Handle(), in.Display());
  std::size_t size = 0;
  for (;;) {
    buffer.resize(encode::ExtendedPrefix + size + Chunk + encode::ExtendedPadding);
    const std::size_t got = reader.Read(buffer.data() + encode::ExtendedPrefix + size, Chunk);
    size += got;
    if (size > encode::MaxInputSize) throw IoError(too_large);
    if (got == 0) break;
  }
  buffer.resize(encode::ExtendedPrefix + size + encode::ExtendedPadding);
  return size;
}

// The container as a ByteReader: the header, then the stream.
class ContainerReader : public ByteReader {
 public:
  ContainerReader(const std::vector<std::uint8_t>& header, const std::vector<std::uint8_t>& stream)
      : parts_{&header, &stream} {}
  std::size_t Read(std::uint8_t* buffer, std::size_t count) override {
    while (part_ < 2 && at_ == parts_[part_]->size()) {
      ++part_;
      at_ = 0;
    }
    if (part_ == 2) return 0;
    const std::size_t n = std::min(count, parts_[part_]->size() - at_);
    if (n == 0) return 0;
    std::memcpy(buffer, parts_[part_]->data() + at_, n);
    at_ += n;
    return n;
  }

 private:
  const std::vector<std::uint8_t>* parts_[2];
  std::size_t part_ = 0;
  std::size_t at_ = 0;
};

// Compares what the decoder gives with the input.
class Comparer : public ByteWriter {
 public:
  Comparer(const std::uint8_t* expected, std::size_t size) : expected_(expected), size_(size) {}
  void Write(const std::uint8_t* bytes, std::size_t count) override {
    if (count > size_ - at_ || std::memcmp(bytes, expected_ + at_, count) != 0) differs_ = true;
    at_ += std::min(count, size_ - at_);
  }
  bool Same() const { return !differs_ && at_ == size_; }

 private:
  const std::uint8_t* expected_;
  std::size_t size_;
  std::size_t at_ = 0;
  bool differs_ = false;
};

int CompressOne(const std::string& name, const Options& options) {
  Input in;
  if (!in.Open(name, false)) return 1;
  Output out;
  // Standard input goes to standard output unless -o names a file; "-o -" is standard output.
  const bool to_stdout = options.to_stdout || (in.IsStandardInput() && !options.has_output) ||
                         (options.has_output && options.output == "-");
  if (to_stdout) {
    if (!out.OpenStandardOutput(true)) return 1;
  } else {
    std::string path = options.output;
    if (!options.has_output) {
      path = name;
      path.back() = '_';
    }
    if (!out.OpenFile(path, in, options.force)) return 1;
  }
  TerminalProgress progress(in.Display(), options.verbose && StderrIsTerminal());
  try {
    std::vector<std::uint8_t> buffer;
    progress.Show("reading");
    const std::size_t size = ReadWhole(in, buffer);
    progress.Show("encoding " + std::to_string(size) + " bytes at level " +
                  std::to_string(options.level));
    const std::vector<std::uint8_t> header = encode::ContainerHeader(size);
    const std::vector<std::uint8_t> stream =
        encode::EncodeExtended(buffer, size, encode::LevelOptions(options.level));
    progress.Show("checking");
    ContainerReader container(header, stream);
    Comparer comparer(buffer.data() + encode::ExtendedPrefix, size);
    const DecodeReport report = DecodeContainer(container, &comparer);
    if (report.verdict != Verdict::Whole || !comparer.Same()) {
      return Fail(in.Display() +
                  ": the container made does not decode back to the input; nothing written");
    }
    progress.Clear();
    HandleWriter writer(out.Handle(), out.Display());
    writer.Write(header.data(), header.size());
    writer.Write(stream.data(), stream.size());
    if (!out.Finish(in, options.force, options.sync)) return 1;
    if (options.verbose) {
      const std::size_t total = header.size() + stream.size();
      const double percent =
          size > 0 ? 100.0 * static_cast<double>(total) / static_cast<double>(size) : 0.0;
      char ratio[32];
      std::snprintf(ratio, sizeof ratio, "%.1f%%", percent);
      Say(in.Display() + " -> " + out.Display() + ": " + std::to_string(size) + " -> " +
          std::to_string(total) + " bytes (" + ratio + ")");
    }
    return 0;
  } catch (const IoError& error) {
    return Fail(error.what());
  } catch (const std::bad_alloc&) {
    return Fail(in.Display() + ": not enough memory to compress it");
  } catch (const std::exception& error) {
    return Fail(in.Display() + ": " + error.what());
  }
}

}  // namespace

int CompressCommand(const std::vector<std::string>& args) {
  Options options;
  const std::string wrong = ParseOptions(Command::Compress, args, options);
  if (!wrong.empty()) return UsageError("compress", wrong);
  if (options.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::vector<std::string> names = options.operands;
  if (names.empty()) names.push_back("-");
  if (options.has_output && options.to_stdout)
    return UsageError("compress", "-c and -o both name the output");
  if ((options.has_output || options.to_stdout) && names.size() > 1)
    return UsageError("compress", "-c and -o take one FILE; each of several gets its own name");
  if (options.has_output && options.output.empty())
    return UsageError("compress", "an empty output name");
  for (const std::string& name : names) {
    if (name.empty()) return UsageError("compress", "an empty file name");
    if (name != "-" && name.back() == '_' && !options.has_output && !options.to_stdout) {
      return UsageError("compress",
                        name + ": ends in '_' already (a container?); name the output with -o");
    }
  }
  int status = 0;
  for (const std::string& name : names) {
    if (CompressOne(name, options) != 0) status = 1;
  }
  return status;
}

}  // namespace hzl
