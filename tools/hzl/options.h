// options: the command line of every hzl command, parsed the way gzip's users expect: clusters
// of one-letter options (-9fv), long options (--force, --output=FILE or --output FILE), "-o FILE"
// or "-oFILE", "--" ending the options, and "-" alone as an operand (standard input).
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
  std::string output;      // -o FILE, --output=FILE
  bool has_output = false;
  int threads = 0;  // compress: -T N, --threads=N, in all (0: as many as help)
  std::vector<std::string> operands;
};

// Which options a command takes.
enum class Command { Compress, Expand, Test };

// Parses the arguments that follow the command word into options. Answers an empty text, or what
// is wrong (an unknown option, a missing argument) for the usage error.
std::string ParseOptions(Command command, const std::vector<std::string>& args, Options& options);

}  // namespace hzl
