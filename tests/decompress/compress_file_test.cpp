// DecompressFile on real files through the platform's file operations.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "decompress/compress.h"
#include "tests/support/golden.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::Exists;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

const std::string kAbc = testsupport::AbcContainerString();

// Turns a thrown error into its text and success into "", so one comparison covers both outcomes.
// The names travel through the unit's globals and stay set after the call.
std::string Expand(const std::string& in, const std::string& out) {
  compress::InFileName = in;
  compress::OutFileName = out;
  try {
    EXPECT_EQ(compress::DecompressFileCore(), 1);
    return "";
  } catch (const std::exception& e) {
    return e.what();
  }
}

TEST(CompressFile, ExpandsAndReplacesAnExistingLongerOutput) {
  TempDir dir;
  WriteFile(dir / "in", kAbc);
  // Longer than the 12 bytes to come: if the old file were overwritten without being cut, some z
  // would remain behind them.
  WriteFile(dir / "out", std::string(100, 'z'));
  EXPECT_EQ(Expand(dir / "in", dir / "out"), "");
  EXPECT_EQ(ReadFile(dir / "out"), "abcabcabcabc");
}

TEST(CompressFile, OutputThatNamesTheInputFailsAndTheInputStaysIntact) {
  TempDir dir;
  WriteFile(dir / "in", kAbc);
  EXPECT_EQ(Expand(dir / "in", dir / "in"),
            "Lzrw1 : Outputfile " + (dir / "in") + " can not be opened !");
  EXPECT_EQ(ReadFile(dir / "in"), kAbc);

  // Here the names differ but the file is the same, so comparing names alone would not be enough.
  // The error_code overload does not throw, so where links cannot be made the check is skipped.
  std::error_code error;
  std::filesystem::create_hard_link(dir / "in", dir / "hard", error);
  if (!error) {
    EXPECT_EQ(Expand(dir / "in", dir / "hard"),
              "Lzrw1 : Outputfile " + (dir / "hard") + " can not be opened !");
    EXPECT_EQ(ReadFile(dir / "in"), kAbc);
  }
  std::filesystem::create_symlink(dir / "in", dir / "soft", error);
  if (!error) {
    EXPECT_EQ(Expand(dir / "in", dir / "soft"),
              "Lzrw1 : Outputfile " + (dir / "soft") + " can not be opened !");
    EXPECT_EQ(ReadFile(dir / "in"), kAbc);
  }
}

TEST(CompressFile, FilesHeldByAnotherUserOfTheLibraryAreRefused) {
  TempDir dir;
  WriteFile(dir / "in", kAbc);
  WriteFile(dir / "out", "kept");
  const platform::FileHandle heldOut = platform::FileOpenRead(dir / "out");
  ASSERT_GT(heldOut, 0);
  EXPECT_EQ(Expand(dir / "in", dir / "out"),
            "Lzrw1 : Outputfile " + (dir / "out") + " can not be opened !");
  platform::FileClose(heldOut);
  EXPECT_EQ(ReadFile(dir / "out"), "kept");

  const platform::FileHandle heldIn = platform::FileOpenRead(dir / "in");
  ASSERT_GT(heldIn, 0);
  // The input is opened before the output is created, so this failure leaves the old output as it
  // was.
  EXPECT_EQ(Expand(dir / "in", dir / "out"), "Lzrw1 : Inputfile " + (dir / "in") + " not found !");
  platform::FileClose(heldIn);
  EXPECT_EQ(ReadFile(dir / "out"), "kept");
  EXPECT_EQ(Expand(dir / "in", dir / "out"), "");  // released again
}

TEST(CompressFile, OutputThatCannotBeCreated) {
  TempDir dir;
  WriteFile(dir / "in", kAbc);
  WriteFile(dir / "file", "x");
  // A parent that does not exist, a parent that is a regular file, and a target that is itself a
  // directory.
  for (const std::string& out : {dir / "missing/out", dir / "file/out", dir.path().string()}) {
    EXPECT_EQ(Expand(dir / "in", out), "Lzrw1 : Outputfile " + out + " can not be opened !");
  }
  EXPECT_FALSE(Exists(dir / "missing"));
}

TEST(CompressFile, MissingInputLeavesTheOutputAlone) {
  TempDir dir;
  WriteFile(dir / "out", "kept");
  compress::InFileName = dir / "nope";
  compress::OutFileName = dir / "out";
  EXPECT_EQ(compress::DecompressFile(), -1);
  EXPECT_EQ(ReadFile(dir / "out"), "kept");
  compress::OutFileName = dir / "new";
  EXPECT_EQ(compress::DecompressFile(), -1);
  EXPECT_FALSE(Exists(dir / "new"));
}

TEST(CompressFile, NotAContainerLosesTheOldOutput) {
  TempDir dir;
  WriteFile(dir / "in", "MZ\x90 a program, not a container");
  WriteFile(dir / "out", "old");
  // The output is created before the magic is read, so the old content is lost although nothing
  // was decoded.
  EXPECT_EQ(Expand(dir / "in", dir / "out"),
            "Lzrw1 : " + (dir / "in") + " : NOT A COMPRESSED FILE !");
  EXPECT_FALSE(Exists(dir / "out"));
}

}  // namespace
