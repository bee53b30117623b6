// The tools' inputs on POSIX: FileOpenInput opens regular files only, shares them with other
// readers and is kept out by a writer's exclusive lock; FileStateOf tells a change.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/tool_files.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::InputRefused;
using testsupport::TempDir;
using testsupport::WriteFile;

platform::FileHandle Open(const std::string& path, InputRefused& refused) {
  refused = InputRefused::OtherKind;  // what the call must overwrite
  return platform::FileOpenInput(path, refused);
}

TEST(FileOpenInputPosix, ARegularFileAlsoThroughALink) {
  TempDir dir;
  WriteFile(dir / "file", "abc");
  ASSERT_EQ(symlink((dir / "file").c_str(), (dir / "link").c_str()), 0);
  for (const std::string name : {"file", "link"}) {
    InputRefused refused;
    const platform::FileCloser file(Open(dir / name, refused));
    ASSERT_GT(file.Get(), 0) << name;
    EXPECT_EQ(refused, InputRefused::None) << name;
    char bytes[4] = {};
    EXPECT_EQ(platform::FileRead(file.Get(), bytes, 4), 3) << name;
    EXPECT_STREQ(bytes, "abc") << name;
    // Not left non-blocking.
    EXPECT_EQ(fcntl(static_cast<int>(file.Get()), F_GETFL) & O_NONBLOCK, 0) << name;
  }
}

TEST(FileOpenInputPosix, AnythingElseIsRefusedByItsKind) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((dir / "folder").c_str(), 0700), 0);
  ASSERT_EQ(symlink("/dev/zero", (dir / "zero").c_str()), 0);
  ASSERT_EQ(symlink((dir / "fifo").c_str(), (dir / "fifo-link").c_str()), 0);
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = dir / "socket";
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  const struct {
    std::string path;
    InputRefused refused;
  } cases[] = {
      // A FIFO without a writer: refused at once, never waited for.
      {dir / "fifo", InputRefused::Pipe},           {dir / "fifo-link", InputRefused::Pipe},
      {dir / "folder", InputRefused::Folder},       {dir / "zero", InputRefused::CharacterDevice},
      {"/dev/null", InputRefused::CharacterDevice}, {socket_path, InputRefused::Socket},
  };
  for (const auto& c : cases) {
    InputRefused refused;
    EXPECT_LT(Open(c.path, refused), 0) << c.path;
    EXPECT_EQ(refused, c.refused) << c.path;
  }
  (void)close(listener);
  InputRefused refused;
  EXPECT_LT(Open(dir / "missing", refused), 0);
  EXPECT_EQ(refused, InputRefused::None);
  EXPECT_EQ(errno, ENOENT);
}

TEST(FileOpenInputPosix, ReadersShareAWritersLockKeepsThemOut) {
  TempDir dir;
  WriteFile(dir / "file", "abc");
  InputRefused refused;
  platform::FileCloser first(Open(dir / "file", refused));
  ASSERT_GT(first.Get(), 0);
  {
    const platform::FileCloser second(Open(dir / "file", refused));
    EXPECT_GT(second.Get(), 0) << "a second reader";
  }
  // Another holder of a shared lock, as flock -s takes it.
  const int other = open((dir / "file").c_str(), O_RDONLY);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_SH | LOCK_NB), 0);
  {
    const platform::FileCloser third(Open(dir / "file", refused));
    EXPECT_GT(third.Get(), 0) << "beside a shared lock";
  }
  // A writer cannot take the file while readers hold it...
  EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
  (void)close(other);
  first.Close();
  // ...and a writer's exclusive lock keeps readers out, said as such.
  const int writer = open((dir / "file").c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(flock(writer, LOCK_EX | LOCK_NB), 0);
  EXPECT_LT(Open(dir / "file", refused), 0);
  EXPECT_EQ(refused, InputRefused::Held);
  (void)close(writer);
}

TEST(FileStateOfPosix, TellsEveryChange) {
  TempDir dir;
  WriteFile(dir / "file", "abc");
  InputRefused refused;
  const platform::FileCloser file(Open(dir / "file", refused));
  ASSERT_GT(file.Get(), 0);
  platform::FileState before;
  ASSERT_TRUE(platform::FileStateOf(file.Get(), before));
  platform::FileState now;
  ASSERT_TRUE(platform::FileStateOf(file.Get(), now));
  EXPECT_EQ(now, before) << "nothing changed";
  // The modification time, set back to a second long ago: the size and the bytes stay.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / "file").c_str(), times, 0), 0);
  ASSERT_TRUE(platform::FileStateOf(file.Get(), now));
  EXPECT_NE(now, before) << "its time";
  // Another file put under its name: the open one loses its name, which changes its status.
  ASSERT_TRUE(platform::FileStateOf(file.Get(), before));
  WriteFile(dir / "other", "abc");
  ASSERT_EQ(rename((dir / "other").c_str(), (dir / "file").c_str()), 0);
  ASSERT_TRUE(platform::FileStateOf(file.Get(), now));
  EXPECT_NE(now, before) << "the file under its name";
  const platform::FileCloser again(Open(dir / "file", refused));
  platform::FileState other;
  ASSERT_TRUE(platform::FileStateOf(again.Get(), other));
  EXPECT_NE(other.index, now.index) << "another file";
  EXPECT_FALSE(platform::FileStateOf(0, now));
}

}  // namespace
