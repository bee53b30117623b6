// The uncaught-error report's text: class names, the address and the added full stop.
#include "platform/report_text.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/platform.h"

namespace {

TEST(ReportText, TwoLinesWithEightHexDigitsAndTheFullStopRule) {
  struct Case {
    std::string message;
    std::string second_line;
  } cases[] = {
      {"Ressource Test5 wurde nicht gefunden", "Ressource Test5 wurde nicht gefunden."},
      {"Stream-Schreibfehler.", "Stream-Schreibfehler."},
      {"", ""},
      {"a. b", "a. b."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::report::Format("EResNotFound", "Setup_Brimvale", 0x1A2B, c.message),
              "Exception EResNotFound in Modul Setup_Brimvale bei 00001A2B.\n" + c.second_line);
  EXPECT_EQ(platform::report::Format("E", "m", 0xDEADBEEF, "x"),
            "Exception E in Modul m bei DEADBEEF.\nx.");
}

TEST(ReportText, ClassNameWithoutNamespaces) {
  EXPECT_EQ(platform::report::ClassName(platform::EResNotFound("x")), "EResNotFound");
  EXPECT_EQ(platform::report::ClassName(platform::EFCreateError("x")), "EFCreateError");
  EXPECT_EQ(platform::report::ClassName(platform::EWriteError("x")), "EWriteError");
  EXPECT_EQ(platform::report::ClassName(std::runtime_error("x")), "runtime_error");
}

}  // namespace
