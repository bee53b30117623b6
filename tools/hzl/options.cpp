// options: a small parser over a table of the options.
#include "tools/hzl/options.h"

#include <cstddef>

namespace hzl {
namespace {

// Turns a command's arguments into an Options by way of a table. ParseOptions walks the arguments
// once, sorting them into operands, long options and clusters of letters, and looks each option up
// in kKnown, where Takes filters out rows the command does not accept. Apply then stores the
// effect that belongs to the row's Id. Options are applied in the order given, so a later one
// overrides an earlier one. The first error text ends the walk, with the effects of earlier
// arguments already stored.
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
  Output,
  Threads
};

struct Known {
  char letter;  // 0: long form only
  const char* name;
  Id id;
  // When set, the parser collects a value for the option; when clear, a long form written with '='
  // is refused.
  bool argument;
  bool compress, expand, test;  // the commands that take it
};

// The levels -1 to -9 have no rows, as ParseOptions reads those digits itself. A new row needs an
// Id and a case in Apply.
constexpr Known kKnown[] = {
    {0, "fast", Id::Fast, false, true, false, false},
    {0, "best", Id::Best, false, true, false, false},
    {'c', "stdout", Id::Stdout, false, true, true, false},
    {'f', "force", Id::Force, false, true, true, false},
    {'k', "keep", Id::Keep, false, true, true, true},
    {'q', "quiet", Id::Quiet, false, true, true, true},
    {'v', "verbose", Id::Verbose, false, true, true, true},
    {0, "no-check", Id::NoCheck, false, false, true, true},
    {0, "sync", Id::Sync, false, true, true, false},
    {'h', "help", Id::Help, false, true, true, true},
    {'o', "output", Id::Output, true, true, true, false},
    {'T', "threads", Id::Threads, true, true, false, false},
};

// An option the command does not take counts as not found, so "hzl test --force" is reported as
// unknown rather than ignored.
bool Takes(Command command, const Known& known) {
  switch (command) {
    case Command::Compress:
      return known.compress;
    case Command::Expand:
      return known.expand;
    case Command::Test:
      return known.test;
  }
  return false;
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
    // Quiet and verbose clear each other, so the last one given wins: -qv ends up verbose.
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
    case Id::Output:
      options.output = argument;
      options.has_output = true;
      break;
    case Id::Threads: {
      // A count as xz takes it: 0 for as many as help.
      int count = 0;
      for (const char c : argument) {
        // The limit is tested before the multiplication: 9999 may still grow to 99999, but a
        // further digit is refused, so count cannot overflow.
        if (c < '0' || c > '9' || count > 9999) return "invalid thread count '" + argument + "'";
        count = count * 10 + (c - '0');
      }
      // An empty text, as from "--threads=", passes the loop untouched and would otherwise mean 0.
      if (argument.empty()) return "invalid thread count ''";
      options.threads = count;
      break;
    }
  }
  return "";
}

}  // namespace

std::string ParseOptions(Command command, const std::vector<std::string>& args, Options& options) {
  bool ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // The size test makes a lone "-" an operand, and an empty argument too.
    if (ended || arg.size() < 2 || arg[0] != '-') {
      options.operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      ended = true;
      continue;
    }
    if (arg[1] == '-') {
      // The first '=' splits name from value: in "--output=a=b" it is at 8, so the name is the 6
      // characters "output" and the value is "a=b".
      const std::size_t equals = arg.find('=');
      const std::string name =
          arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
      const Known* found = nullptr;
      for (const Known& known : kKnown) {
        if (name == known.name && Takes(command, known)) found = &known;
      }
      if (found == nullptr) return "unknown option '--" + name + "'";
      std::string argument;
      if (found->argument) {
        // "--output=" counts as having an argument, an empty one, and does not consume the next
        // word.
        if (equals != std::string::npos) {
          argument = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
          // The next word is taken as it is, even if it begins with '-', and advancing i keeps it
          // from being parsed again.
          argument = args[++i];
        } else {
          return "option '--" + name + "' needs an argument";
        }
      } else if (equals != std::string::npos) {
        return "option '--" + name + "' takes no argument";
      }
      if (std::string error = Apply(found->id, argument, options); !error.empty()) return error;
      continue;
    }
    // A cluster of one-letter options; one that takes an argument ends it.
    for (std::size_t k = 1; k < arg.size(); ++k) {
      const char c = arg[k];
      // Each digit replaces the level, so -19 means 9. For other commands a digit goes on to the
      // lookup, which has no such letter.
      if (c >= '1' && c <= '9' && command == Command::Compress) {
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
        // The rest of the cluster is the value: -vT4 sets verbose, then 4 threads.
        if (k + 1 < arg.size()) {
          argument = arg.substr(k + 1);
        } else if (i + 1 < args.size()) {
          argument = args[++i];
        } else {
          return std::string("option '-") + c + "' needs an argument";
        }
        if (std::string error = Apply(found->id, argument, options); !error.empty()) return error;
        break;
      }
      // The result can be dropped because Apply reports errors only for the thread count, which
      // takes an argument and was handled above.
      Apply(found->id, argument, options);
    }
  }
  return "";
}

}  // namespace hzl
