// hzl: make, expand and check "!HZL" containers from the command line.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "decompress/compress.h"
#include "platform/platform.h"
#include "platform/tool_files.h"
#include "tools/hzl/compress_cmd.h"

namespace {

constexpr const char* kProgram = "hzl";

constexpr const char* kUsage =
    "Usage: hzl COMMAND [ARGS]\n"
    "Make, expand and check \"!HZL\" containers.\n"
    "\n"
    "Commands:\n"
    "  expand IN OUT   expand the container IN into the file OUT\n"
    "  test IN         decode IN without writing anything; print its declared length\n";
// Behind the commands list.
constexpr const char* kUsageTail =
    "\n"
    "Options:\n"
    "  -h, --help      show this help and exit\n"
    "  -V, --version   show the version and exit\n"
    "\n"
    "Exit status: 0 on success, 1 on failure, 2 on a usage error.\n"
    "OUT appears only once complete: it is written under a temporary name in its folder and\n"
    "renamed over OUT at the end, so a failure leaves no half-written file behind and an\n"
    "existing OUT as it was.\n";

int UsageError(const std::string& message) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram, message.c_str(),
               kProgram);
  return 2;
}

int Failure(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
  return 1;
}

// Runs one library call; its error text, if any, is the message.
template <class Call>
int Run(Call call) {
  try {
    call();
    return 0;
  } catch (const std::exception& error) {
    return Failure(error.what());
  }
}

// The library's text with the temporary's name replaced by OUT's: the temporary is gone by the
// time anyone reads it, and OUT is the name the user gave.
std::string NamingOut(std::string text, const std::string& temporary, const std::string& out) {
  for (std::size_t at = text.find(temporary); at != std::string::npos;
       at = text.find(temporary, at + out.size()))
    text.replace(at, temporary.size(), out);
  return text;
}

int Expand(const std::string& in, const std::string& out) {
  // The library's own text for an output it cannot make.
  const std::string cannot_open = "Lzrw1 : Outputfile " + out + " can not be opened !";
  // OUT is replaced only at the end, so an OUT that is IN would lose the container.
  if (platform::SameFile(in, out)) return Failure(cannot_open);
  platform::TemporaryFile result(out);
  if (!result.Live()) return Failure(cannot_open);
  // The library opens its output by name: it gets the temporary, which nobody else can know of
  // in advance, and which in a shared folder with the sticky bit nobody else can replace.
  result.Close();
  compress::InFileName = in;
  compress::OutFileName = result.Path();
  try {
    compress::DecompressFileCore();
  } catch (const std::exception& error) {
    return Failure(NamingOut(error.what(), result.Path(), out));
  }
  if (!result.Commit()) return Failure(out + ": cannot be replaced");
  return 0;
}

int Test(const std::string& in) {
  compress::InFileName = in;
  return Run([] {
    const std::int32_t length = compress::TestFileCore();
    std::printf("%s: %ld bytes\n", compress::InFileName.c_str(), static_cast<long>(length));
  });
}

}  // namespace

int main(int argc, char** argv) {
  // Before any file is opened: no file of ours may become standard input, output or error.
  platform::PrepareProcess();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return UsageError("no command given");
  const std::string& command = args[0];
  if (command == "-h" || command == "--help") {
    std::fputs(kUsage, stdout);
    std::fputs(hzl::CompressSummary, stdout);
    std::fputs(kUsageTail, stdout);
    return 0;
  }
  if (command == "-V" || command == "--version") {
    std::printf("%s %s\n", kProgram, PREINST_VERSION);
    return 0;
  }
  if (command == "compress") return hzl::CompressCommand({args.begin() + 1, args.end()});
  const std::size_t operands = args.size() - 1;
  if (command == "expand") {
    if (operands != 2) return UsageError("expand takes IN and OUT");
    return Expand(args[1], args[2]);
  }
  if (command == "test") {
    if (operands != 1) return UsageError("test takes IN");
    return Test(args[1]);
  }
  return UsageError("unknown command '" + command + "'");
}
