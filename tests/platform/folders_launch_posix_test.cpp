// ForceDirectories and ShellOpen on POSIX: what they make, what they start, what they answer.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// The mask drops the file type and keeps the permission, set-id and sticky bits. If stat fails,
// the expectation is recorded and the zeroed struct gives 0.
unsigned Mode(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777U;
}

TEST(ForceDirectories, MakesEveryMissingFolderForTheUserOnly) {
  TempDir dir;
  const std::string deep = dir / "a/b/c";
  EXPECT_TRUE(platform::ForceDirectories(deep));
  // The parent made on the way must be as private as the last folder.
  EXPECT_EQ(Mode(dir / "a"), 0700U);
  EXPECT_EQ(Mode(deep), 0700U);
  EXPECT_TRUE(platform::ForceDirectories(deep));  // there already: success
  WriteFile(dir / "file", "x");
  // An existing path counts as success only if it is a folder; a regular file fails both as the
  // target and as a parent.
  EXPECT_FALSE(platform::ForceDirectories(dir / "file"));
  EXPECT_FALSE(platform::ForceDirectories(dir / "file/sub"));
  EXPECT_FALSE(platform::ForceDirectories(""));
}

TEST(ForceDirectories, LeavesTheReasonForTheMessage) {
  // The driver names the folder with the system's text for why it could not be made, read
  // right after the call: the reason must be that one, not a later call's.
  TempDir dir;
  WriteFile(dir / "file", "x");
  struct Case {
    std::string path;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {dir / "file", "Not a directory"},
      {dir / "file/sub", "Not a directory"},
      {"relative/path", "Invalid argument"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_FALSE(platform::ForceDirectories(c.path));
    EXPECT_EQ(platform::LastSystemErrorText(), c.reason);
  }
  EXPECT_TRUE(platform::ForceDirectories(dir / "made"));
}

// Waits, bounded, for a file that a started program writes.
bool Await(const std::string& path) {
  // 100 tries 50 ms apart, so a program that never writes its file fails the test after about 5
  // seconds.
  for (int i = 0; i < 100; ++i) {
    if (testsupport::Exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(ShellOpen, StartsTheProgramInTheFolderWithItsParameters) {
  TempDir dir;
  const std::string program = dir / "probe";
  // One line per argument, each in brackets: an argument split or joined shows.
  WriteFile(program,
            "#!/bin/sh\necho \"$#\" > args.tmp\nfor a; do printf '[%s]\\n' \"$a\" >> args.tmp; "
            "done\npwd -P > cwd.tmp\nmv args.tmp args\n");
  EXPECT_GT(platform::ShellOpen("open", program, {}, dir.path().string(), 5), 32);
  ASSERT_TRUE(Await(dir / "args"));
  EXPECT_EQ(ReadFile(dir / "args"), "0\n");
  EXPECT_EQ(ReadFile(dir / "cwd.tmp"), std::filesystem::canonical(dir.path()).string() + "\n");
  EXPECT_NE(Mode(program) & 0100U, 0U);  // the owner may now execute it

  std::filesystem::remove(dir / "args");
  EXPECT_GT(platform::ShellOpen("", program, {"one two", "", "a\"b\\", "/D=C:\\X", "*", "ü\t"},
                                dir.path().string(), 5),
            32);
  ASSERT_TRUE(Await(dir / "args"));
  EXPECT_EQ(ReadFile(dir / "args"), "6\n[one two]\n[]\n[a\"b\\]\n[/D=C:\\X]\n[*]\n[ü\t]\n");
}

TEST(ShellOpen, AnswersAFailureWithoutStartingAnything) {
  TempDir dir;
  WriteFile(dir / "text", "not a program\n");
  WriteFile(dir / "probe", "#!/bin/sh\ntouch started\n");
  EXPECT_LE(platform::ShellOpen("open", dir / "missing", {}, dir.path().string(), 5), 32);
  EXPECT_LE(platform::ShellOpen("open", dir / "text", {}, dir.path().string(), 5), 32);
  EXPECT_LE(platform::ShellOpen("open", dir.path().string(), {}, dir.path().string(), 5), 32);
  EXPECT_LE(platform::ShellOpen("print", dir / "probe", {}, dir.path().string(), 5), 32);
  EXPECT_LE(platform::ShellOpen("open", dir / "probe", {}, dir / "no-such-folder", 5), 32);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(testsupport::Exists(dir / "started"));
  EXPECT_FALSE(testsupport::Exists(dir / "no-such-folder/started"));
}

}  // namespace
