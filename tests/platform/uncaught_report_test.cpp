// The uncaught-error report of the running program: its file name and the raise address.
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"

namespace {

TEST(ReportText, UncaughtErrorNamesTheProgramFile) {
  const std::string text =
      platform::UncaughtErrorText(platform::EWriteError("Stream-Schreibfehler"));
  EXPECT_EQ(text.rfind("Exception EWriteError in Modul platform_tests bei ", 0), 0U) << text;
  // The error carries the place it was raised, so the address is not the unknown one.
  EXPECT_FALSE(text.ends_with(" bei 00000000.\nStream-Schreibfehler.")) << text;
  EXPECT_TRUE(text.ends_with(".\nStream-Schreibfehler.")) << text;
}

}  // namespace
