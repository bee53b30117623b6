// The command line the launch writes for Setup.exe, against the system's own CommandLineToArgvW:
// every argument comes back exactly as it was given.
#include "platform/win32/command_line_win32.h"

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <string>
#include <vector>

#include "platform/win32/wide_win32.h"

namespace {

// The arguments CommandLineToArgvW finds in the line behind a program name.
std::vector<std::string> Split(const std::string& parameters) {
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** wide =
      CommandLineToArgvW(platform::win32::Wide("C:\\x\\Setup.exe " + parameters).c_str(), &count);
  if (wide == nullptr) return {"<CommandLineToArgvW failed>"};
  for (int i = 1; i < count; ++i)
    arguments.push_back(platform::win32::Narrow(wide[i]));
  (void)LocalFree(wide);
  return arguments;
}

const std::vector<std::string> Cases = {
    "plain",
    "/S",
    "/D=C:\\Program Files\\Brimvale",
    "two words",
    "",
    " ",
    "trailing space ",
    "tab\there",
    "line\nbreak",
    "say \"hi\"",
    "\"",
    "\"\"",
    "back\\slash",
    "ends in a backslash\\",
    "ends in two\\\\",
    "nospace\\",
    "a\\\"b",
    "a\\\\\"b",
    "\\\\server\\share\\",
    "C:\\Program Files\\X\\",
    "M\xc3\xbcller \xc3\x9f \xe6\x97\xa5\xe6\x9c\xac",
    "\xf0\x9f\x98\x80",
};

TEST(QuoteCommandLine, EachArgumentComesBackExactly) {
  for (const std::string& argument : Cases) {
    const std::string line = platform::win32::QuoteCommandLine({argument});
    EXPECT_EQ(Split(line), std::vector<std::string>{argument}) << "line: " << line;
  }
}

TEST(QuoteCommandLine, AllOfThemInOneLineComeBackInOrder) {
  const std::string line = platform::win32::QuoteCommandLine(Cases);
  EXPECT_EQ(Split(line), Cases) << "line: " << line;
  // Each pair too, so that one argument's end never runs into the next one's start.
  for (const std::string& first : Cases) {
    for (const std::string& second : Cases) {
      const std::vector<std::string> pair = {first, second};
      EXPECT_EQ(Split(platform::win32::QuoteCommandLine(pair)), pair);
    }
  }
}

TEST(QuoteCommandLine, PlainArgumentsAndNoneStayAsTheyAre) {
  EXPECT_EQ(platform::win32::QuoteCommandLine({}), "");
  EXPECT_EQ(platform::win32::QuoteCommandLine({"/S", "/v", "x\\y"}), "/S /v x\\y");
  EXPECT_EQ(platform::win32::QuoteCommandLine({""}), "\"\"");
  // Backslashes double only before a quote and at the end of a quoted argument.
  EXPECT_EQ(platform::win32::QuoteCommandLine({"a b\\c\\"}), "\"a b\\c\\\\\"");
  EXPECT_EQ(platform::win32::QuoteCommandLine({"a\\\"b"}), "\"a\\\\\\\"b\"");
}

}  // namespace
