// attach-payload: makes a pre-installer from the program stub and the entries it is to carry,
// whatever they are. The tool preinst grew out of, kept for the tests only: it writes the odd
// tables (a row missing, twice, a Setup.ex_ that is no container) that preinst refuses, so that
// the tests can show what the pre-installer does with them. It is not installed.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "payload/payload_format.h"
#include "platform/platform.h"
#include "platform/tool_files.h"

namespace {

constexpr const char* kUsage =
    "Usage: attach-payload STUB OUT NAME=FILE [NAME=FILE ...]\n"
    "Write OUT as the program STUB followed by the named entries (kind \"FILE\"), in the order\n"
    "given, and make it executable. Names are stored as given; the program looks them up\n"
    "without regard to case. OUT is written under a temporary name in its folder and renamed\n"
    "into place only when complete: a failure leaves no half-written file behind and an\n"
    "existing OUT as it was.\n"
    "\n"
    "\n"
    "  -h, --help      show this help and exit\n"
    "  -V, --version   show the version and exit\n"
    "\n"
    "Exit status: 0 on success, 1 on failure, 2 on a usage error.\n";

constexpr std::int32_t kChunk = 1 << 20;

int UsageError(const std::string& message) {
  std::fprintf(stderr, "attach-payload: %s\n%s", message.c_str(), kUsage);
  return 2;
}

int Failure(const std::string& message) {
  std::fprintf(stderr, "attach-payload: %s\n", message.c_str());
  return 1;
}

// Appends the whole file to bytes. Read through the C++ library rather than FileOpenRead, which
// holds a file exclusively: several builds may attach the same stub or entry at the same time.
bool ReadWhole(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool WriteWhole(platform::FileHandle out, const std::string& bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const auto count = static_cast<std::int32_t>(
        std::min<std::size_t>(static_cast<std::size_t>(kChunk), bytes.size() - done));
    if (platform::FileWrite(out, bytes.data() + done, count) != count) return false;
    done += static_cast<std::size_t>(count);
  }
  return true;
}

int Attach(const std::vector<std::string>& args) {
  std::string image;
  if (!ReadWhole(args[0], image)) return Failure("cannot read the stub " + args[0]);

  std::vector<payload::EntryInfo> entries;
  for (std::size_t i = 2; i < args.size(); ++i) {
    const std::size_t eq = args[i].find('=');
    if (eq == 0 || eq == std::string::npos || eq + 1 == args[i].size())
      return UsageError("not NAME=FILE: " + args[i]);
    payload::EntryInfo entry;
    entry.kind = "FILE";
    entry.name = args[i].substr(0, eq);
    if (entry.name.size() > 0xFFFF) return UsageError("name too long: " + args[i]);
    entry.offset = image.size();
    if (!ReadWhole(args[i].substr(eq + 1), image))
      return Failure("cannot read " + args[i].substr(eq + 1));
    entry.size = image.size() - entry.offset;
    entry.crc = payload::Crc32c(reinterpret_cast<const std::uint8_t*>(image.data()) + entry.offset,
                                static_cast<std::size_t>(entry.size));
    entries.push_back(entry);
  }
  image += payload::BuildDirectoryAndTrailer(entries, image.size());

  const std::string& out_path = args[1];
  // Until it is committed, every way out (an interrupt too) removes it.
  platform::TemporaryFile out(out_path);
  if (!out.Live()) return Failure("cannot create " + out_path);
  if (!WriteWhole(out.Handle(), image)) return Failure("cannot write " + out_path);
  platform::FileFlush(out.Handle());
  if (!out.Commit(platform::TemporaryFile::Kind::Program))
    return Failure("cannot put " + out_path + " in place");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any file is opened: no file of ours may become standard input, output or error.
  platform::PrepareProcess();
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && (args[0] == "-h" || args[0] == "--help")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (!args.empty() && (args[0] == "-V" || args[0] == "--version")) {
    std::printf("attach-payload %s\n", PREINST_VERSION);
    return 0;
  }
  if (args.size() < 3) return UsageError("expected STUB, OUT and at least one NAME=FILE");
  try {
    return Attach(args);
  } catch (const std::exception& error) {  // no memory for the image, say
    return Failure(error.what());
  }
}
