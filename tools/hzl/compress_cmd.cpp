// compress_cmd: "hzl compress": options, the default output name, the report; the work is the
// encode library's.
#include "tools/hzl/compress_cmd.h"

#include <cstdio>
#include <exception>

#include "encode/encode.h"

namespace hzl {

const char* const CompressSummary =
    "  compress [-1..-9] [-f] [-v] IN [OUT]\n"
    "                  make the container OUT from the file IN (default OUT: IN with its last\n"
    "                  character replaced by '_', as Setup.exe -> Setup.ex_)\n";

namespace {

constexpr const char* kUsage =
    "Usage: hzl compress [OPTION]... IN [OUT]\n"
    "Make the \"!HZL\" container OUT from the file IN (at most 2147483647 bytes).\n"
    "Without OUT, the container is IN with its last character replaced by '_'.\n"
    "\n"
    "Options:\n"
    "  -1 ... -9       fast ... small (default -6)\n"
    "  -f, --force     replace an existing OUT\n"
    "  -v, --verbose   print the sizes and the ratio\n"
    "  -h, --help      show this help and exit\n"
    "\n"
    "OUT appears only once it is complete: a failure leaves no half-written file behind, and\n"
    "an existing OUT is either replaced whole (with -f) or left as it was.\n";

int UsageError(const std::string& Message) {
  std::fprintf(stderr, "hzl: %s\nTry 'hzl compress --help' for more information.\n",
               Message.c_str());
  return 2;
}

}  // namespace

int CompressCommand(const std::vector<std::string>& Args) {
  int level = encode::DefaultLevel;
  bool force = false;
  bool verbose = false;
  std::vector<std::string> operands;
  bool optionsEnded = false;
  for (const std::string& arg : Args) {
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      operands.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--force") {
      force = true;
    } else if (arg == "--verbose") {
      verbose = true;
    } else if (arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg[1] == '-') {
      return UsageError("unknown option '" + arg + "'");
    } else {
      // A cluster of one-letter options, as in -9fv.
      for (std::size_t i = 1; i < arg.size(); ++i) {
        const char c = arg[i];
        if (c >= '1' && c <= '9') {
          level = c - '0';
        } else if (c == 'f') {
          force = true;
        } else if (c == 'v') {
          verbose = true;
        } else if (c == 'h') {
          std::fputs(kUsage, stdout);
          return 0;
        } else {
          return UsageError(std::string("unknown option '-") + c + "'");
        }
      }
    }
  }
  if (operands.empty()) return UsageError("compress takes IN and optionally OUT");
  if (operands.size() > 2) return UsageError("compress takes at most IN and OUT");
  const std::string& in = operands[0];
  if (in.empty() || (operands.size() == 2 && operands[1].empty()))
    return UsageError("an empty file name");
  std::string out;
  if (operands.size() == 2) {
    out = operands[1];
  } else {
    if (in.back() == '_') return UsageError(in + ": ends in '_' already; name OUT");
    out = in;
    out.back() = '_';
  }

  try {
    const encode::TFileResult result = encode::CompressFile(in, out, level, force);
    if (verbose) {
      const double percent = result.InSize > 0 ? 100.0 * static_cast<double>(result.OutSize) /
                                                     static_cast<double>(result.InSize)
                                               : 0.0;
      std::fprintf(stderr, "hzl: %s -> %s: %llu -> %llu bytes (%.1f%%)\n", in.c_str(), out.c_str(),
                   static_cast<unsigned long long>(result.InSize),
                   static_cast<unsigned long long>(result.OutSize), percent);
    }
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "hzl: %s\n", error.what());
    return 1;
  }
}

}  // namespace hzl
