// options: a small parser over a table of the options.
#include "tools/hzl/options.h"

#include <cstddef>

namespace hzl {
namespace {

enum class Id {
  Fast,
  Best,
  Stdout,
  Force,
  Keep,
  Quiet,
  Verbose,
  NoCheck,
  Sync,
  Help,
  Version,
  Output,
  Threads,
  Decompress,  // gzip's -d: expand
  TestMode,    // gzip's -t: test
  ListMode,    // gzip's -l: list
};

struct Known {
  char letter;  // 0: long form only
  const char* name;
  Id id;
  bool argument;
  bool compress, expand, test, list;  // the commands that take it
};

constexpr Known kKnown[] = {
    {0, "fast", Id::Fast, false, true, false, false, false},
    {0, "best", Id::Best, false, true, false, false, false},
    {'c', "stdout", Id::Stdout, false, true, true, false, false},
    {'f', "force", Id::Force, false, true, true, false, false},
    {'k', "keep", Id::Keep, false, true, true, true, true},
    {'q', "quiet", Id::Quiet, false, true, true, true, true},
    {'v', "verbose", Id::Verbose, false, true, true, true, true},
    {0, "no-check", Id::NoCheck, false, false, true, true, false},
    {0, "sync", Id::Sync, false, true, true, false, false},
    {'h', "help", Id::Help, false, true, true, true, true},
    {'V', "version", Id::Version, false, false, false, false, false},
    {'o', "output", Id::Output, true, true, true, false, false},
    {'T', "threads", Id::Threads, true, true, false, false, false},
    {'d', "decompress", Id::Decompress, false, false, true, false, false},
    {0, "uncompress", Id::Decompress, false, false, true, false, false},
    {'t', "test", Id::TestMode, false, false, false, true, false},
    {'l', "list", Id::ListMode, false, false, false, false, true},
};

bool Takes(Command command, const Known& known) {
  switch (command) {
    case Command::Any:
      return true;
    case Command::Compress:
      return known.compress;
    case Command::Expand:
      return known.expand;
    case Command::Test:
      return known.test;
    case Command::List:
      return known.list;
  }
  return false;
}

// The long option that name is, or is the start of, among those the command takes: a name in
// full wins; a prefix must be that of one option alone (its several names count as one).
// Answers null and says why in error.
const Known* FindLong(Command command, const std::string& name, std::string& error) {
  const Known* found = nullptr;
  std::string candidates;
  bool ambiguous = false;
  for (const Known& known : kKnown) {
    if (!Takes(command, known)) continue;
    const std::string full = known.name;
    if (full == name) return &known;
    if (name.empty() || full.compare(0, name.size(), name) != 0) continue;
    candidates += " '--" + full + "'";
    if (found != nullptr && found->id != known.id) ambiguous = true;
    if (found == nullptr) found = &known;
  }
  if (found == nullptr) {
    error = "unknown option '--" + name + "'";
  } else if (ambiguous) {
    error = "option '--" + name + "' is ambiguous; possibilities:" + candidates;
    found = nullptr;
  }
  return found;
}

// Answers what is wrong with the option's argument, or an empty text.
std::string Apply(Id id, const std::string& argument, Options& options) {
  switch (id) {
    case Id::Fast:
      options.level = 1;
      break;
    case Id::Best:
      options.level = 9;
      break;
    case Id::Stdout:
      options.to_stdout = true;
      break;
    case Id::Force:
      options.force = true;
      break;
    case Id::Keep:
      break;  // the input is always kept
    case Id::Quiet:
      options.quiet = true;
      options.verbose = false;
      break;
    case Id::Verbose:
      options.verbose = true;
      options.quiet = false;
      break;
    case Id::NoCheck:
      options.check = false;
      break;
    case Id::Sync:
      options.sync = true;
      break;
    case Id::Help:
      options.help = true;
      break;
    case Id::Version:
      options.version = true;
      break;
    case Id::Output:
      options.output = argument;
      options.has_output = true;
      break;
    case Id::Threads: {
      // A count as xz takes it: 0 for as many as help.
      int count = 0;
      for (const char c : argument) {
        if (c < '0' || c > '9' || count > 9999) return "invalid thread count '" + argument + "'";
        count = count * 10 + (c - '0');
      }
      if (argument.empty()) return "invalid thread count ''";
      options.threads = count;
      break;
    }
    case Id::Decompress:
    case Id::TestMode:
    case Id::ListMode:
      break;  // the command is chosen before the options are parsed
  }
  return "";
}

// The options of args in order, each handed to use(known, argument, spelled) with the option as
// it was typed (-d, --dec), which answers what is wrong or an empty text; operands go to
// options.operands.
template <typename Use>
std::string Walk(Command command, const std::vector<std::string>& args, Options& options, Use use) {
  bool ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (ended || arg.size() < 2 || arg[0] != '-') {
      options.operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      ended = true;
      continue;
    }
    if (arg[1] == '-') {
      const std::size_t equals = arg.find('=');
      const std::string name =
          arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
      std::string error;
      const Known* found = FindLong(command, name, error);
      if (found == nullptr) return error;
      const std::string full = found->name;
      std::string argument;
      if (found->argument) {
        if (equals != std::string::npos) {
          argument = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
          argument = args[++i];
        } else {
          return "option '--" + full + "' needs an argument";
        }
      } else if (equals != std::string::npos) {
        return "option '--" + full + "' takes no argument";
      }
      if (std::string wrong = use(*found, argument, "--" + name); !wrong.empty()) return wrong;
      continue;
    }
    // A cluster of one-letter options; one that takes an argument ends it.
    for (std::size_t k = 1; k < arg.size(); ++k) {
      const char c = arg[k];
      if (c >= '1' && c <= '9' && (command == Command::Compress || command == Command::Any)) {
        options.level = c - '0';
        continue;
      }
      const Known* found = nullptr;
      for (const Known& known : kKnown) {
        if (known.letter != 0 && known.letter == c && Takes(command, known)) found = &known;
      }
      if (found == nullptr) return std::string("unknown option '-") + c + "'";
      std::string argument;
      if (found->argument) {
        if (k + 1 < arg.size()) {
          argument = arg.substr(k + 1);
        } else if (i + 1 < args.size()) {
          argument = args[++i];
        } else {
          return std::string("option '-") + c + "' needs an argument";
        }
        if (std::string wrong = use(*found, argument, std::string("-") + c); !wrong.empty())
          return wrong;
        break;
      }
      if (std::string wrong = use(*found, argument, std::string("-") + c); !wrong.empty())
        return wrong;
    }
  }
  return "";
}

}  // namespace

std::string ParseOptions(Command command, const std::vector<std::string>& args, Options& options) {
  return Walk(command, args, options,
              [&](const Known& known, const std::string& argument, const std::string&) {
                return Apply(known.id, argument, options);
              });
}

std::string GzipCommand(const std::vector<std::string>& args, Command& command, Options& options) {
  command = Command::Any;
  std::string chosen_by;
  Options seen;
  const std::string wrong =
      Walk(Command::Any, args, seen,
           [&](const Known& known, const std::string&, const std::string& by) -> std::string {
             Command chosen = Command::Any;
             if (known.id == Id::Decompress) chosen = Command::Expand;
             if (known.id == Id::TestMode) chosen = Command::Test;
             if (known.id == Id::ListMode) chosen = Command::List;
             if (known.id == Id::Help) options.help = true;
             if (known.id == Id::Version) options.version = true;
             if (chosen == Command::Any) return "";
             if (command != Command::Any && command != chosen)
               return chosen_by + " and " + by + " ask for different commands";
             command = chosen;
             chosen_by = by;
             return "";
           });
  return wrong;
}

}  // namespace hzl
