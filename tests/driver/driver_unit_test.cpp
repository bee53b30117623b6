// The driver's own routines: AddBackslash's three cases, the temporary directory and its limit.
#include "driver/Setup_Brimvale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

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

}  // namespace
