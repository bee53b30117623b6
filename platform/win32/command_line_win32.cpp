// Inside the Win32 backend: arguments quoted for CommandLineToArgvW's rules.
#include "platform/win32/command_line_win32.h"

#include <cstddef>

namespace platform::win32 {
namespace {

bool NeedsQuotes(const std::string& argument) {
  return argument.empty() || argument.find_first_of(" \t\n\v\"") != std::string::npos;
}

void AppendQuoted(const std::string& argument, std::string& line) {
  if (!NeedsQuotes(argument)) {
    line += argument;
    return;
  }
  line += '"';
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count only before a quote: there each one is doubled and the quote escaped.
    if (c == '"') {
      line.append(2 * backslashes + 1, '\\');
    } else {
      line.append(backslashes, '\\');
    }
    backslashes = 0;
    line += c;
  }
  // Before the closing quote they would escape it: doubled as well.
  line.append(2 * backslashes, '\\');
  line += '"';
}

}  // namespace

std::string QuoteCommandLine(const std::vector<std::string>& arguments) {
  std::string line;
  bool first = true;
  for (const std::string& argument : arguments) {
    if (!first) line += ' ';
    first = false;
    AppendQuoted(argument, line);
  }
  return line;
}

}  // namespace platform::win32
