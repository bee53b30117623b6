// The driver's own routines over the Win32 backend: the temporary directory from GetTempPathW,
// the backslash, and a program entry written to a file.
#include <windows.h>
// windows.h makes GetTempPath a macro for GetTempPathW.
#undef GetTempPath

#include <gtest/gtest.h>

#include <string>

#include "driver/Setup_Brimvale.h"
#include "platform/platform.h"
#include "tests/support/temp_dir.h"

namespace {

// Sets TMP, the first place GetTempPathW looks, for one scope.
class ScopedTmp {
 public:
  explicit ScopedTmp(const std::string& value) {
    char old[MAX_PATH + 1] = {};
    const DWORD n = GetEnvironmentVariableA("TMP", old, sizeof old);
    had_ = n > 0 && n < sizeof old;
    if (had_) saved_ = old;
    SetEnvironmentVariableA("TMP", value.c_str());
  }
  ~ScopedTmp() { SetEnvironmentVariableA("TMP", had_ ? saved_.c_str() : nullptr); }
  ScopedTmp(const ScopedTmp&) = delete;
  ScopedTmp& operator=(const ScopedTmp&) = delete;

 private:
  bool had_ = false;
  std::string saved_;
};

TEST(DriverWin32, TempDirectoryIsTheSystemsWithItsBackslash) {
  char expected[MAX_PATH + 1] = {};
  ASSERT_GT(::GetTempPathA(sizeof expected, expected), 0U);
  EXPECT_EQ(Setup_Brimvale::GetTempDirectory(), expected);
  testsupport::TempDir dir;
  ScopedTmp tmp(dir.path().string());  // without the backslash: the system adds it
  EXPECT_EQ(Setup_Brimvale::GetTempDirectory(), dir.path().string() + "\\");
}

TEST(DriverWin32, TempDirectoryMustFit255CharactersWithItsZero) {
  const std::string root = "C:\\";
  // 254 characters and the zero fit the buffer; one more does not.
  const std::string fits = root + std::string(254 - root.size() - 1, 'a') + "\\";
  const std::string too_long = root + std::string(254 - root.size(), 'a') + "\\";
  {
    ScopedTmp tmp(fits);
    EXPECT_EQ(Setup_Brimvale::GetTempDirectory(), fits);
  }
  {
    ScopedTmp tmp(too_long);
    EXPECT_THROW(Setup_Brimvale::GetTempDirectory(), platform::ETempPathError);
  }
}

TEST(DriverWin32, EveryPathOfTheRunMustFitMaxPath) {
  // The longest is Setup.exe.new's: the folder, a backslash and 13 characters, at most 259.
  const std::string fits = "C:\\" + std::string(245 - 3, 'w');
  Setup_Brimvale::WorkFolder = fits;
  EXPECT_NO_THROW(Setup_Brimvale::CheckPathLengths());
  Setup_Brimvale::WorkFolder = fits + "w";
  try {
    Setup_Brimvale::CheckPathLengths();
    ADD_FAILURE() << "a path of 260 characters passed";
  } catch (const platform::ETempPathError& e) {
    EXPECT_EQ(e.Message(), "Pfad \"" + fits + "w\\Setup.exe.new\" ist länger als 259 Zeichen");
  }
  Setup_Brimvale::WorkFolder.clear();
}

TEST(DriverWin32, AddBackslashUsesTheBackslash) {
  EXPECT_EQ(Setup_Brimvale::AddBackslash(""), "");
  EXPECT_EQ(Setup_Brimvale::AddBackslash("C:\\A\\"), "C:\\A\\");
  EXPECT_EQ(Setup_Brimvale::AddBackslash("C:\\A"), "C:\\A\\");
  EXPECT_EQ(Setup_Brimvale::AddBackslash("C:/A/"), "C:/A/\\");  // the last byte only
}

TEST(DriverWin32, SaveResourceToFileWritesTheProgramsOwnEntry) {
  testsupport::TempDir dir;
  // The payload table's first and fifth rows: the test program carries the first (and the
  // second) of its entries, not the fifth.
  const auto& first = Setup_Brimvale::PayloadTable[0];
  const auto& fifth = Setup_Brimvale::PayloadTable[4];
  const std::string path = Setup_Brimvale::AddBackslash(dir.path().string()) + first.FileName;
  EXPECT_TRUE(Setup_Brimvale::SaveResourceToFile("FILE", first.ResourceName, path));
  EXPECT_EQ(testsupport::ReadFile(path),
            testsupport::ReadFile(PREINST_TEST_DATA_DIR "/entry1.bin"));
  try {
    Setup_Brimvale::SaveResourceToFile("FILE", fifth.ResourceName, dir / fifth.FileName);
    ADD_FAILURE() << fifth.ResourceName << " found";
  } catch (const platform::EResNotFound& e) {
    EXPECT_EQ(e.Message(),
              std::string("Ressource ") + fifth.ResourceName + " wurde nicht gefunden");
  }
  EXPECT_FALSE(testsupport::Exists(dir / fifth.FileName));
}

}  // namespace
