// TemporaryFile and SameFile on either system: where the temporary is made, what committing and
// discarding leave, and what is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "platform/platform.h"
#include "platform/tool_files.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::TemporaryFile;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

std::set<std::string> Listing(const TempDir& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    names.insert(entry.path().filename().string());
  return names;
}

void Write(const TemporaryFile& file, const std::string& bytes) {
  ASSERT_EQ(
      platform::FileWrite(file.Handle(), bytes.data(), static_cast<std::int32_t>(bytes.size())),
      static_cast<std::int32_t>(bytes.size()));
}

TEST(TemporaryFile, IsANewFileBesideTheFinalPathUnderARandomName) {
  TempDir dir;
  const std::string final_path = dir / "out.bin";
  TemporaryFile first(final_path);
  TemporaryFile second(final_path);
  ASSERT_TRUE(first.Live());
  ASSERT_TRUE(second.Live());
  EXPECT_NE(first.Path(), second.Path());
  for (const TemporaryFile* file : {&first, &second}) {
    const fs::path path(file->Path());
    EXPECT_EQ(fs::canonical(path.parent_path()), fs::canonical(dir.path()));
    const std::string name = path.filename().string();
    ASSERT_EQ(name.size(), std::string("out.bin.").size() + 16 + std::string(".tmp").size());
    EXPECT_EQ(name.substr(0, 8), "out.bin.");
    EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
    const std::string suffix = name.substr(8, 16);
    EXPECT_TRUE(std::all_of(suffix.begin(), suffix.end(), [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
    })) << name;
    EXPECT_GT(file->Handle(), 0);
    EXPECT_TRUE(testsupport::Exists(file->Path()));
  }
  EXPECT_FALSE(testsupport::Exists(final_path));
}

// Committing puts exactly the bytes written in place, over nothing or over an existing file, and
// takes the temporary away.
TEST(TemporaryFile, CommitPutsTheWholeFileInPlace) {
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "over an existing file" : "over nothing");
    TempDir dir;
    const std::string final_path = dir / "out.bin";
    if (existing) WriteFile(final_path, "the old contents, longer than the new");
    TemporaryFile file(final_path);
    ASSERT_TRUE(file.Live());
    Write(file, "new ");
    Write(file, "bytes");
    EXPECT_TRUE(file.Commit());
    EXPECT_FALSE(file.Live());
    EXPECT_EQ(file.Handle(), 0);
    EXPECT_EQ(ReadFile(final_path), "new bytes");
    EXPECT_EQ(Listing(dir), std::set<std::string>{"out.bin"});
    EXPECT_FALSE(file.Commit());  // once only
  }
}

// Whichever way it ends without a commit, the temporary goes and the final path stays as it was.
TEST(TemporaryFile, DiscardingLeavesTheFinalPathAsItWas) {
  enum class End { Discard, Destructor, CommitRefused };
  for (const End end : {End::Discard, End::Destructor, End::CommitRefused}) {
    SCOPED_TRACE(static_cast<int>(end));
    TempDir dir;
    const std::string final_path = dir / "out.bin";
    WriteFile(final_path, "old");
    {
      TemporaryFile file(final_path);
      ASSERT_TRUE(file.Live());
      Write(file, "new");
      if (end == End::Discard) file.Discard();
      if (end == End::CommitRefused) {
        // The final path became a folder meanwhile: nothing to replace it with.
        fs::remove(final_path);
        fs::create_directory(final_path);
        EXPECT_FALSE(file.Commit());
      }
      if (end != End::Destructor) {
        EXPECT_FALSE(file.Live());
        EXPECT_FALSE(testsupport::Exists(file.Path()));
      }
    }
    EXPECT_EQ(Listing(dir), std::set<std::string>{"out.bin"});
    if (end == End::CommitRefused) {
      EXPECT_TRUE(fs::is_directory(final_path));
    } else {
      EXPECT_EQ(ReadFile(final_path), "old");
    }
  }
}

// A writer that opens files by name (the decompression unit) writes the temporary after Close.
TEST(TemporaryFile, ClosedItKeepsTheFileForAWriterByName) {
  TempDir dir;
  const std::string final_path = dir / "out.bin";
  TemporaryFile file(final_path);
  ASSERT_TRUE(file.Live());
  file.Close();
  EXPECT_EQ(file.Handle(), 0);
  EXPECT_TRUE(file.Live());
  const platform::FileHandle writer = platform::FileCreate(file.Path());
  ASSERT_GT(writer, 0);
  EXPECT_EQ(platform::FileWrite(writer, "by name", 7), 7);
  platform::FileClose(writer);
  EXPECT_TRUE(file.Commit());
  EXPECT_EQ(ReadFile(final_path), "by name");
  EXPECT_EQ(Listing(dir), std::set<std::string>{"out.bin"});
}

TEST(TemporaryFile, NothingIsMadeWhereTheFinalPathCannotBe) {
  TempDir dir;
  WriteFile(dir / "file", "x");
  fs::create_directory(dir / "folder");
  for (const std::string& final_path :
       {dir / "missing/out.bin", dir / "file/out.bin", dir / "folder"}) {
    SCOPED_TRACE(final_path);
    TemporaryFile file(final_path);
    EXPECT_FALSE(file.Live());
    EXPECT_EQ(file.Handle(), 0);
    EXPECT_TRUE(file.Path().empty());
    EXPECT_FALSE(file.Commit());
  }
  EXPECT_EQ(Listing(dir), (std::set<std::string>{"file", "folder"}));
  EXPECT_EQ(ReadFile(dir / "file"), "x");
}

TEST(SameFile, TellsOneFileFromAnother) {
  TempDir dir;
  WriteFile(dir / "a", "same bytes");
  WriteFile(dir / "b", "same bytes");
  fs::create_directory(dir / "sub");
  struct Case {
    std::string first;
    std::string second;
    bool same;
  };
  const Case cases[] = {
      {dir / "a", dir / "a", true},
      {dir / "a", dir / "sub/../a", true},
      {dir / "a", dir / "b", false},
      {dir / "a", dir / "missing", false},
      {dir / "missing", dir / "missing", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::SameFile(c.first, c.second), c.same) << c.first << " " << c.second;
  }
}

}  // namespace
