// attach-payload: makes a pre-installer from the program stub and the entries it is to carry.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/payload_format.h"
#include "platform/platform.h"

namespace {

// Builds the whole output in memory: the stub's bytes, each named file's bytes in argument order,
// then the directory and trailer that describe them. OUT is opened only after every input has been
// read, so a usage error or an unreadable file leaves an existing OUT alone. The error helpers
// print to standard error and give back the exit status, which main returns as it is.
constexpr const char* kUsage =
    "Usage: attach-payload STUB OUT NAME=FILE [NAME=FILE ...]\n"
    "Write OUT as the program STUB followed by the named entries (kind \"FILE\"), in the order\n"
    "given, and make it executable. Names are stored as given; the program looks them up\n"
    "without regard to case.\n"
    "\n"
    "Exit status: 0 on success, 1 on failure, 2 on a usage error.\n";

int UsageError(const std::string& message) {
  std::fprintf(stderr, "attach-payload: %s\n%s", message.c_str(), kUsage);
  return 2;
}

int Failure(const std::string& message) {
  std::fprintf(stderr, "attach-payload: %s\n", message.c_str());
  return 1;
}

// Binary mode keeps line-end translation out of the bytes. What bytes held before is replaced, and
// an empty file counts as success.
bool ReadWhole(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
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
  if (args.size() < 3) return UsageError("expected STUB, OUT and at least one NAME=FILE");

  std::string image;
  if (!ReadWhole(args[0], image)) return Failure("cannot read the stub " + args[0]);

  std::vector<payload::EntryInfo> entries;
  for (std::size_t i = 2; i < args.size(); ++i) {
    // The first '=' splits the argument, so a path may hold one but a name cannot: "a=b=c" is the
    // name "a" and the file "b=c". "=b" and "a=" are refused.
    const std::size_t eq = args[i].find('=');
    if (eq == 0 || eq == std::string::npos || eq + 1 == args[i].size())
      return UsageError("not NAME=FILE: " + args[i]);
    payload::EntryInfo entry;
    entry.kind = "FILE";
    entry.name = args[i].substr(0, eq);
    if (entry.name.size() > 0xFFFF) return UsageError("name too long: " + args[i]);
    std::string bytes;
    if (!ReadWhole(args[i].substr(eq + 1), bytes))
      return Failure("cannot read " + args[i].substr(eq + 1));
    // Taken before the bytes are appended, so offsets count from the start of OUT, stub included:
    // a stub of 1000 bytes and a first file of 20 give 1000 and 1020.
    entry.offset = image.size();
    entry.size = bytes.size();
    entry.crc = payload::Crc32c(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    entries.push_back(entry);
    image += bytes;
  }
  image += payload::BuildDirectoryAndTrailer(entries, image.size());

  const std::string& out_path = args[1];
  {
    std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
    if (!out) return Failure("cannot create " + out_path);
    out.write(image.data(), static_cast<std::streamsize>(image.size()));
    // Closed by hand because buffered bytes may fail to reach the file only now; the test below
    // then sees it.
    out.close();
    if (!out) return Failure("cannot write " + out_path);
  }
  std::error_code error;
  namespace fs = std::filesystem;
  // Adds the execute bits to the permissions OUT already has; the error_code form reports a
  // failure instead of throwing.
  fs::permissions(out_path, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::add, error);
  if (error) return Failure("cannot make " + out_path + " executable: " + error.message());
  return 0;
}
