// hzl: make, expand and check "!HZL" containers from the command line.
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/tool_files.h"
#include "tools/hzl/commands.h"
#include "tools/hzl/files.h"
#include "tools/hzl/options.h"
#include "tools/io/tool_io.h"

namespace hzl {

const char* const CommandsHelp =
    "Usage: hzl COMMAND [OPTION]... [FILE]...\n"
    "  or:  hzl -d|-t|-l [OPTION]... [FILE]...   (gzip's spellings of expand, test, list)\n"
    "Make, expand and check \"!HZL\" containers.\n"
    "\n"
    "Commands:\n"
    "  compress [FILE]...      make a container of each FILE, named FILE with its last\n"
    "                          character replaced by '_' (Setup.exe -> Setup.ex_)\n"
    "  expand [IN [OUT]]       expand the container IN into OUT (-d, --decompress)\n"
    "  test [IN]...            decode each IN without writing; print its declared length (-t)\n"
    "  list [IN]...            decode each IN; print its stored and declared sizes and the\n"
    "                          ratio, as gzip -l does (-l)\n"
    "With no FILE or IN, or with -, standard input is read (and standard output written).\n"
    "Only a regular file is read by name: a pipe, a device or a socket only as standard input.\n"
    "Compressed data is never written to a terminal, nor read from one.\n"
    "\n"
    "Options of the commands (hzl COMMAND --help tells which take which):\n"
    "  -1 ... -9, --fast, --best   compress: fast ... small (default -6)\n"
    "  -T, --threads=N             compress: N threads in all (default 0: as many as help)\n"
    "  -c, --stdout                write to standard output\n"
    "  -o, --output=OUT            name the output (one input only)\n"
    "  -f, --force                 replace an existing output (a regular file, nothing else)\n"
    "  -k, --keep                  keep the input (always done)\n"
    "  -q, --quiet                 say nothing but errors\n"
    "  -v, --verbose               report sizes; on a terminal, show the progress\n"
    "      --no-check              expand and test exactly as the library does, without\n"
    "                              looking for damage\n"
    "      --sync                  have the output reach the disk before it is put in place\n"
    "  --                          end of the options\n"
    "A long option may be shortened to any start that is its alone (--verb, --out=OUT).\n"
    "\n"
    "  -h, --help                  show this help (hzl COMMAND --help: the command's) and exit\n"
    "  -V, --version               show the version and exit\n"
    "\n"
    "An output file is written under a temporary name in its folder and renamed into place only\n"
    "when whole and checked, with the input's permissions and modification time; a failure or an\n"
    "interrupt leaves no file behind and an existing output as it was. An existing output is\n"
    "replaced only with -f, and only when it is a regular file; the input itself never is, nor\n"
    "is a container by expand. A damaged container is refused by expand, test and list (see hzl\n"
    "expand --help); an input that changes while it is read is refused too.\n"
    "\n"
    "Exit status: 0 on success, 1 on a failure, 2 on a usage error.\n";

int Attempt(const std::function<void()>& work) {
  try {
    work();
    return 0;
  } catch (const tools::Error& error) {
    Say(error.what());
    if (!error.More().empty()) Say(error.More());
    return 1;
  }
}

// The command only chooses which help is pointed to: an empty one gives "hzl --help", while
// "expand" gives "hzl expand --help". The result is the exit status for a usage error, so a caller
// can return the call itself.
int UsageError(const std::string& command, const std::string& message) {
  Say(message);
  const std::string help = command.empty() ? "hzl --help" : "hzl " + command + " --help";
  Say("try '" + help + "' for more information");
  return 2;
}

std::optional<int> StartCommand(Command command, const std::string& name, const char* usage,
                                const std::vector<std::string>& args, Options& options,
                                std::vector<std::string>& names) {
  const std::string wrong = ParseOptions(command, args, options);
  if (!wrong.empty()) return UsageError(name, wrong);
  if (options.help) {
    Print(usage);
    return 0;
  }
  names = options.operands;
  if (names.empty()) names.push_back("-");
  for (const std::string& operand : names)
    if (operand.empty()) return UsageError(name, "an empty file name");
  return std::nullopt;
}

}  // namespace hzl

namespace {

int Run(const std::vector<std::string>& args) {
  if (args.empty()) return hzl::UsageError("", "no command given");
  const std::string& command = args[0];
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (command == "compress") return hzl::CompressCommand(rest);
  if (command == "expand") return hzl::ExpandCommand(rest);
  if (command == "test") return hzl::TestCommand(rest);
  if (command == "list") return hzl::ListCommand(rest);
  if (command.size() < 2 || command[0] != '-')
    return hzl::UsageError("", "unknown command '" + command + "'");
  // No command word: gzip's letters choose it (hzl -d -f A.ex_ A.exe), and every argument goes
  // to that command.
  hzl::Command chosen = hzl::Command::Any;
  hzl::Options options;
  const std::string wrong = hzl::GzipCommand(args, chosen, options);
  if (!wrong.empty()) return hzl::UsageError("", wrong);
  switch (chosen) {
    case hzl::Command::Expand:
      return hzl::ExpandCommand(args);
    case hzl::Command::Test:
      return hzl::TestCommand(args);
    case hzl::Command::List:
      return hzl::ListCommand(args);
    case hzl::Command::Any:
    case hzl::Command::Compress:
      break;
  }
  if (options.help) {
    hzl::Print(hzl::CommandsHelp);
    return 0;
  }
  if (options.version) {
    hzl::Print(std::string("hzl ") + PREINST_VERSION + "\n");
    return 0;
  }
  return hzl::UsageError("",
                         "no command given (compress, expand, test, list; or gzip's -d, -t, -l)");
}

}  // namespace

int main(int argc, char** argv) {
  // Before any file is opened: no file of ours may become standard input, output or error.
  platform::PrepareProcess();
  // UTF-8, on Windows from the wide command line: a name outside the ANSI code page arrives whole.
  const int status = Run(platform::ProgramArguments(argc, argv));
  // Whatever went out to standard output must have arrived: a closed or full one fails the run.
  return status == 0 && hzl::PrintFailed() ? 1 : status;
}
