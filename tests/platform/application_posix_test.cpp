// The application object on POSIX: the title becomes the process name.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/platform.h"

namespace {

std::string ProcessName() {
  std::ifstream comm("/proc/self/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

TEST(Application, TitleIsTheProcessName) {
  const std::string before = ProcessName();
  platform::ApplicationInitialize();
  platform::ApplicationSetTitle("Setup_Brimvale");
  EXPECT_EQ(ProcessName(), "Setup_Brimvale");
  platform::ApplicationSetTitle("a title longer than fifteen bytes");
  EXPECT_EQ(ProcessName(), "a title longer ");
  platform::ApplicationRun();  // no main window: returns at once
  platform::ApplicationSetTitle(before);
}

}  // namespace
