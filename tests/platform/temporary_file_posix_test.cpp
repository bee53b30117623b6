// TemporaryFile and SameFile on POSIX: permissions, links, devices and pipes at the final path, a
// final file someone holds, and the bound of the list.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/tool_files.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::TemporaryFile;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

unsigned Mode(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777U;
}

// Sets the umask for one scope.
class Umask {
 public:
  explicit Umask(mode_t mask) : saved_(umask(mask)) {}
  ~Umask() { umask(saved_); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t saved_;
};

// Its owner's alone while it is written, whatever the umask; once in place, what a new file of
// its kind gets under the umask.
TEST(TemporaryFilePosix, PermissionsWhileWrittenAndInPlace) {
  struct Case {
    mode_t mask;
    TemporaryFile::Kind kind;
    unsigned expected;
  };
  const Case cases[] = {
      {022, TemporaryFile::Kind::Data, 0644},  {022, TemporaryFile::Kind::Program, 0755},
      {077, TemporaryFile::Kind::Data, 0600},  {077, TemporaryFile::Kind::Program, 0700},
      {0, TemporaryFile::Kind::Program, 0777}, {0277, TemporaryFile::Kind::Data, 0400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "umask " << std::oct << c.mask << " expected " << c.expected);
    TempDir dir;
    const Umask mask(c.mask);
    TemporaryFile file(dir / "out");
    ASSERT_TRUE(file.Live());
    EXPECT_EQ(Mode(file.Path()), 0600U);
    EXPECT_TRUE(file.Commit(c.kind));
    EXPECT_EQ(Mode(dir / "out"), c.expected);
  }
}

// A link at the final path is replaced itself; what it points to is never written.
TEST(TemporaryFilePosix, ALinkAtTheFinalPathIsReplacedNotFollowed) {
  TempDir dir;
  WriteFile(dir / "victim", "precious");
  fs::create_symlink(dir / "victim", dir / "out");
  TemporaryFile file(dir / "out");
  ASSERT_TRUE(file.Live());
  ASSERT_EQ(platform::FileWrite(file.Handle(), "new", 3), 3);
  EXPECT_TRUE(file.Commit());
  EXPECT_FALSE(fs::is_symlink(dir / "out"));
  EXPECT_EQ(ReadFile(dir / "out"), "new");
  EXPECT_EQ(ReadFile(dir / "victim"), "precious");
}

// No device or pipe is ever swapped for a file: refused before anything is made when it is there
// from the start, at the commit when it appears meanwhile.
TEST(TemporaryFilePosix, NoDeviceOrPipeIsReplaced) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  for (const std::string& final_path : {std::string("/dev/null"), dir / "pipe"}) {
    TemporaryFile file(final_path);
    EXPECT_FALSE(file.Live()) << final_path;
  }
  TemporaryFile file(dir / "late");
  ASSERT_TRUE(file.Live());
  ASSERT_EQ(mkfifo((dir / "late").c_str(), 0600), 0);
  EXPECT_FALSE(file.Commit());
  EXPECT_FALSE(testsupport::Exists(file.Path()));
  EXPECT_TRUE(fs::is_fifo(dir / "late"));
  struct stat info {};
  EXPECT_EQ(stat("/dev/null", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
}

// Only a regular file may be replaced with Replace::File, and with Replace::Nothing nothing at
// all: a link there stays, and so does what it points to.
TEST(TemporaryFilePosix, ALinkIsKeptUnlessLinksMayBeReplaced) {
  using Replace = TemporaryFile::Replace;
  for (const Replace replace : {Replace::File, Replace::Nothing}) {
    TempDir dir;
    WriteFile(dir / "victim", "precious");
    TemporaryFile file(dir / "out");
    ASSERT_TRUE(file.Live());
    fs::create_symlink(dir / "victim", dir / "out");
    EXPECT_FALSE(file.Commit(TemporaryFile::Kind::Data, replace));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_TRUE(fs::is_symlink(dir / "out"));
    EXPECT_EQ(ReadFile(dir / "victim"), "precious");
    EXPECT_FALSE(testsupport::Exists(file.Path()));
  }
}

// A kept stamp's permissions are the file's, whatever the umask; root also gives it the stamp's
// owner and group.
TEST(TemporaryFilePosix, KeepSetsThePermissionsOwnerAndGroup) {
  const Umask mask(022);
  for (const unsigned permissions : {0600U, 0640U, 0755U, 0444U}) {
    SCOPED_TRACE(testing::Message() << std::oct << permissions);
    TempDir dir;
    platform::FileStamp stamp;
    stamp.known = true;
    stamp.permissions = permissions;
    stamp.owner = static_cast<std::int64_t>(geteuid());
    stamp.group = static_cast<std::int64_t>(getegid());
    if (geteuid() == 0) stamp.owner = stamp.group = 65534;
    TemporaryFile file(dir / "out");
    ASSERT_TRUE(file.Live());
    file.Keep(stamp);
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(Mode(dir / "out"), permissions);
    struct stat info {};
    ASSERT_EQ(lstat((dir / "out").c_str(), &info), 0);
    EXPECT_EQ(static_cast<std::int64_t>(info.st_uid), stamp.owner);
    EXPECT_EQ(static_cast<std::int64_t>(info.st_gid), stamp.group);
  }
}

// Not root: a group this user is not in cannot be given, and loses its permissions instead, so
// that the file is never readable by a group that could not read the stamp's.
TEST(TemporaryFilePosix, AGroupThatCannotBeGivenLosesItsPermissions) {
  if (geteuid() == 0) GTEST_SKIP() << "root may give any group";
  TempDir dir;
  platform::FileStamp stamp;
  stamp.known = true;
  stamp.permissions = 0664;
  stamp.owner = static_cast<std::int64_t>(geteuid());
  stamp.group = 0;  // root's group, which an unprivileged test user is not in
  if (getegid() == 0) GTEST_SKIP() << "the user is in group 0";
  TemporaryFile file(dir / "out");
  ASSERT_TRUE(file.Live());
  file.Keep(stamp);
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(Mode(dir / "out"), 0604U);
}

// As on Windows, a file held open without sharing is not replaced.
TEST(TemporaryFilePosix, AHeldFinalFileIsNotReplaced) {
  TempDir dir;
  WriteFile(dir / "out", "old");
  const platform::FileHandle held = platform::FileOpenRead(dir / "out");
  ASSERT_GT(held, 0);
  {
    TemporaryFile file(dir / "out");
    ASSERT_TRUE(file.Live());
    EXPECT_FALSE(file.Commit());
    EXPECT_FALSE(testsupport::Exists(file.Path()));
  }
  platform::FileClose(held);
  EXPECT_EQ(ReadFile(dir / "out"), "old");
  TemporaryFile file(dir / "out");
  ASSERT_TRUE(file.Live());
  EXPECT_TRUE(file.Commit());
  EXPECT_EQ(ReadFile(dir / "out"), "");
}

// The signal handler's list has room for eight; a ninth temporary is refused rather than made
// without the removal on an interrupt, and a discarded one frees its place.
TEST(TemporaryFilePosix, AtMostEightAreLiveAtOnce) {
  TempDir dir;
  std::vector<std::unique_ptr<TemporaryFile>> files;
  for (int i = 0; i < 8; ++i) {
    files.push_back(std::make_unique<TemporaryFile>(dir / ("out" + std::to_string(i))));
    ASSERT_TRUE(files.back()->Live()) << i;
  }
  EXPECT_FALSE(TemporaryFile(dir / "ninth").Live());
  files[3]->Discard();
  EXPECT_TRUE(TemporaryFile(dir / "ninth").Live());
}

TEST(SameFilePosix, LinksNameTheFileTheyLeadTo) {
  TempDir dir;
  WriteFile(dir / "a", "x");
  WriteFile(dir / "b", "x");
  fs::create_symlink(dir / "a", dir / "soft");
  fs::create_hard_link(dir / "a", dir / "hard");
  fs::create_symlink(dir / "missing", dir / "dangling");
  EXPECT_TRUE(platform::SameFile(dir / "a", dir / "soft"));
  EXPECT_TRUE(platform::SameFile(dir / "hard", dir / "soft"));
  EXPECT_FALSE(platform::SameFile(dir / "b", dir / "soft"));
  EXPECT_FALSE(platform::SameFile(dir / "dangling", dir / "dangling"));
}

}  // namespace
