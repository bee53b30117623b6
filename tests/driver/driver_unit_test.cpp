// The driver's own routines: AddBackslash's three cases, the temporary directory and its limit,
// and the comparison of an earlier Setup.exe with the one unpacked.
#include "driver/Setup_Brimvale.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

using Setup_Brimvale::AddBackslash;
using Setup_Brimvale::GetTempDirectory;

const std::string Sep(1, platform::PathSeparator);

TEST(AddBackslash, LooksAtTheLastByteOnly) {
  EXPECT_EQ(AddBackslash(""), "");
  EXPECT_EQ(AddBackslash(Sep + "A" + Sep), Sep + "A" + Sep);
  EXPECT_EQ(AddBackslash(Sep + "A"), Sep + "A" + Sep);
  EXPECT_EQ(AddBackslash(Sep), Sep);
  EXPECT_EQ(AddBackslash(Sep + Sep), Sep + Sep);  // never more than one added, none removed
}

// Sets TMPDIR for one scope.
class TempDirVariable {
 public:
  explicit TempDirVariable(const std::optional<std::string>& value) {
    if (const char* old = std::getenv("TMPDIR")) saved_ = old;
    if (value)
      setenv("TMPDIR", value->c_str(), 1);
    else
      unsetenv("TMPDIR");
  }
  ~TempDirVariable() {
    if (saved_)
      setenv("TMPDIR", saved_->c_str(), 1);
    else
      unsetenv("TMPDIR");
  }

 private:
  std::optional<std::string> saved_;
};

TEST(GetTempDirectory, AlwaysEndsInTheSeparator) {
  struct Case {
    std::optional<std::string> tmpdir;
    std::string expected;
  } cases[] = {
      {"/var/x", "/var/x/"}, {"/var/x/", "/var/x/"}, {std::nullopt, "/tmp/"},
      {"", "/tmp/"},         {"relative", "/tmp/"},  {"/", "/"},
  };
  for (const Case& c : cases) {
    TempDirVariable set(c.tmpdir);
    EXPECT_EQ(GetTempDirectory(), c.expected) << c.tmpdir.value_or("(unset)");
  }
}

TEST(GetTempDirectory, MustFitTheBufferWithItsZero) {
  // 254 characters with the separator fit 255 with the zero; one more does not.
  const std::string fits = "/" + std::string(252, 'a');
  {
    TempDirVariable set(fits);
    EXPECT_EQ(GetTempDirectory(), fits + "/");
  }
  {
    TempDirVariable set(fits + "b");
    EXPECT_THROW(GetTempDirectory(), platform::ETempPathError);
  }
  {
    TempDirVariable set(fits + "/");
    EXPECT_EQ(GetTempDirectory(), fits + "/");
  }
}

TEST(GetTempDirectory, CountsBytesOnPosix) {
  // POSIX counts a path's limit in bytes: a letter of two bytes in UTF-8 takes two.
  EXPECT_EQ(platform::PathLength("Дмитрий"), 14U);
  std::string fits = "/";
  for (int i = 0; i < 126; ++i)
    fits += "ä";
  {
    TempDirVariable set(fits);  // 253 bytes, 254 with the separator
    EXPECT_EQ(GetTempDirectory(), fits + "/");
  }
  TempDirVariable set(fits + "ä");
  EXPECT_THROW(GetTempDirectory(), platform::ETempPathError);
}

// SameBytes decides whether an earlier Setup.exe that cannot be replaced may be started: only a
// byte-for-byte equal one, read piece by piece across the buffer's size, and one held by another
// process (a lock) is read all the same.
TEST(SameBytes, OnlyTheVeryBytesCount) {
  const std::string dir = testing::TempDir() + "same_bytes_" + std::to_string(getpid());
  ASSERT_TRUE(platform::ForceDirectories(dir));
  const auto write = [&](const std::string& name, const std::string& bytes) {
    const std::string path = dir + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr);
    if (file != nullptr) {
      (void)std::fwrite(bytes.data(), 1, bytes.size(), file);
      (void)std::fclose(file);
    }
    return path;
  };
  std::string big(100000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i)
    big[i] = static_cast<char>(i * 7 % 251);
  std::string big_late = big;
  big_late[big.size() - 1] = static_cast<char>(big_late[big.size() - 1] ^ 1);  // the last byte
  std::string big_early = big;
  big_early[16384] = static_cast<char>(big_early[16384] ^ 1);  // the second piece's first byte
  struct Case {
    const char* label;
    std::string first;
    std::string second;
    bool same;
  };
  const std::vector<Case> cases = {
      {"both empty", "", "", true},
      {"equal", "setup program", "setup program", true},
      {"equal, several pieces", big, big, true},
      {"one byte differs", "setup program", "setup pregram", false},
      {"the last of many pieces differs", big, big_late, false},
      {"a later piece differs", big, big_early, false},
      {"the second is longer", "setup", "setup program", false},
      {"the first is longer", "setup program", "setup", false},
      {"one is empty", "", "x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string first = write("first", c.first);
    const std::string second = write("second", c.second);
    EXPECT_EQ(Setup_Brimvale::SameBytes(first, second), c.same);
    EXPECT_EQ(Setup_Brimvale::SameBytes(second, first), c.same);
  }
  const std::string held = write("held", "setup program");
  const std::string copy = write("copy", "setup program");
  const int fd = open(held.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  EXPECT_TRUE(Setup_Brimvale::SameBytes(held, copy)) << "a held file is read all the same";
  (void)close(fd);
  EXPECT_FALSE(Setup_Brimvale::SameBytes(dir + "/missing", copy));
  EXPECT_FALSE(Setup_Brimvale::SameBytes(copy, dir + "/missing"));
  EXPECT_FALSE(Setup_Brimvale::SameBytes(dir, copy)) << "a folder is no program";
  std::filesystem::remove_all(dir);
}

}  // namespace
