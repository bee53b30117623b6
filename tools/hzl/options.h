// options: the command line of every hzl command, parsed the way gzip's users expect: clusters
// of one-letter options (-9fv), long options (--force, --output=FILE or --output FILE), each
// also as any prefix that is one option's alone (--verb, --out=FILE), as getopt_long takes
// them, "-o FILE" or "-oFILE", "--" ending the options, and "-" alone as an operand (standard
// input). gzip's -d, -t and -l choose the command where no command word is given.
#pragma once

#include <string>
#include <vector>

namespace hzl {

struct Options {
  int level = 6;           // compress: -1 ... -9
  bool to_stdout = false;  // -c, --stdout
  bool force = false;      // -f, --force
  bool quiet = false;      // -q, --quiet
  bool verbose = false;    // -v, --verbose
  bool check = true;       // --no-check turns it off
  bool sync = false;       // --sync
  bool help = false;       // -h, --help
  bool version = false;    // -V, --version (before any command only)
  std::string output;      // -o FILE, --output=FILE
  bool has_output = false;
  int threads = 0;  // compress: -T N, --threads=N, in all (0: as many as help)
  std::vector<std::string> operands;
};

// Which options a command takes. Any: the options of every command, and gzip's -d (--decompress,
// --uncompress), -t (--test) and -l (--list), which choose one.
enum class Command { Any, Compress, Expand, Test, List };

// Parses the arguments that follow the command word into options. Answers an empty text, or what
// is wrong (an unknown or ambiguous option, a missing argument) for the usage error. Each command
// takes the gzip letter that chooses it (expand -d), without effect.
std::string ParseOptions(Command command, const std::vector<std::string>& args, Options& options);

// The command that gzip's letters choose in arguments without a command word (hzl -d -f A.ex_
// B.exe). Answers an empty text and sets command (Any: none was given), or what is wrong: an
// unknown option, two letters that choose different commands. Also sets help and version.
std::string GzipCommand(const std::vector<std::string>& args, Command& command, Options& options);

}  // namespace hzl
