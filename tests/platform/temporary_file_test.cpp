// TemporaryFile and SameFile on either system: where the temporary is made, what committing and
// discarding leave, and what is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/temporary_names.h"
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

// What each way of committing may put the file in the place of. The occupant is made after the
// temporary, as when it appears while a tool works.
TEST(TemporaryFile, CommitReplacesOnlyWhatItIsAllowedTo) {
  using Replace = TemporaryFile::Replace;
  struct Case {
    bool occupied;
    Replace replace;
    bool placed;
  };
  const Case cases[] = {
      {false, Replace::FileOrLink, true}, {true, Replace::FileOrLink, true},
      {false, Replace::File, true},       {true, Replace::File, true},
      {false, Replace::Nothing, true},    {true, Replace::Nothing, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "occupied " << c.occupied << ", replace " << static_cast<int>(c.replace));
    TempDir dir;
    const std::string final_path = dir / "out.bin";
    TemporaryFile file(final_path);
    ASSERT_TRUE(file.Live());
    Write(file, "new");
    if (c.occupied) WriteFile(final_path, "old");
    const bool placed = file.Commit(TemporaryFile::Kind::Data, c.replace);
    const std::string reason = platform::LastErrorText();
    EXPECT_EQ(placed, c.placed);
    if (!placed) {
      EXPECT_FALSE(reason.empty());
    }
    EXPECT_FALSE(file.Live());
    EXPECT_EQ(ReadFile(final_path), c.placed ? "new" : "old");
    EXPECT_EQ(Listing(dir), std::set<std::string>{"out.bin"});
  }
}

// A kept stamp gives the file the modification time of another; without one it is the time of
// the writing.
TEST(TemporaryFile, KeepCarriesTheModificationTimeOver) {
  TempDir dir;
  WriteFile(dir / "in", "input");
  platform::FileStamp stamp;
  {
    const platform::FileHandle in = platform::FileOpenRead(dir / "in");
    ASSERT_GT(in, 0);
    ASSERT_TRUE(platform::FileStampOf(in, stamp));
    platform::FileClose(in);
  }
  ASSERT_TRUE(stamp.known);
  // A time well in the past, with a fraction that the file systems of both systems keep.
  stamp.modified_seconds = 1262304000;  // 2010-01-01
  stamp.modified_nanoseconds = 500000000;
  for (const bool closed : {false, true}) {
    SCOPED_TRACE(closed ? "closed before the commit" : "open");
    const std::string final_path = dir / (closed ? "closed" : "open");
    TemporaryFile file(final_path);
    ASSERT_TRUE(file.Live());
    Write(file, "x");
    if (closed) file.Close();
    file.Keep(stamp);
    ASSERT_TRUE(file.Commit());
    const platform::FileHandle out = platform::FileOpenRead(final_path);
    ASSERT_GT(out, 0);
    platform::FileStamp result;
    EXPECT_TRUE(platform::FileStampOf(out, result));
    platform::FileClose(out);
    EXPECT_EQ(result.modified_seconds, stamp.modified_seconds);
    EXPECT_EQ(result.modified_nanoseconds, stamp.modified_nanoseconds);
  }
}

// Random sources of the names' tests: bytes in a fixed order, from the start at every call.
const std::vector<unsigned char>* given_bytes = nullptr;
std::size_t given_at = 0;
bool GivenBytes(unsigned char* buffer, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k)
    buffer[k] = (*given_bytes)[given_at++ % given_bytes->size()];
  return true;
}
bool NoBytes(unsigned char*, std::size_t) {
  return false;
}

TEST(TemporaryName, DrawsEachCharacterEvenlyFromLowerCaseAndDigits) {
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
    const char* suffix;
  };
  const Case cases[] = {
      {"the first of the alphabet",
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
       "0123456789abcdef"},
      {"a byte wraps around the alphabet's 36", {35, 36, 71, 72}, "z0z0z0z0z0z0z0z0"},
      // 252 to 255 lie beyond the last whole multiple of 36: drawn again, or '0' to '3' would
      // come up more often than the rest.
      {"bytes beyond 251 are drawn again", {252, 253, 254, 255, 251, 7}, "z7z7z7z7z7z7z7z7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    given_bytes = &c.bytes;
    given_at = 0;
    std::string expected = "out/Setup.ex_.";
    expected.append(c.suffix).append(".tmp");
    EXPECT_EQ(platform::temporary::TemporaryName("out/Setup.ex_", GivenBytes), expected);
  }
  // Without random bytes there is no name, rather than a guessable one.
  EXPECT_EQ(platform::temporary::TemporaryName("out/Setup.ex_", NoBytes), "");
}

TEST(TemporaryName, SlotListHoldsEightNamesAndFreesThemOneByOne) {
  platform::temporary::SlotList<char, 16, int> list{};
  std::vector<int> slots;
  for (int i = 0; i < platform::temporary::Slots; ++i) {
    const char name[] = {'t', static_cast<char>('0' + i)};
    slots.push_back(list.Add(name, sizeof name));
  }
  EXPECT_EQ(slots, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(list.Add("full", 4), -1);
  list.Remove(5);
  EXPECT_EQ(list.Add("again", 5), 5);
  list.Remove(2);
  std::vector<std::string> visited;
  list.ForEach([&](const char* name) { visited.push_back(name); });
  EXPECT_EQ(visited, (std::vector<std::string>{"t0", "t1", "t3", "t4", "again", "t6", "t7"}));
}

TEST(PathKind, TellsWhatAPathNames) {
  TempDir dir;
  WriteFile(dir / "file", "x");
  fs::create_directory(dir / "folder");
  EXPECT_EQ(platform::PathKindOf(dir / "file"), platform::PathKind::File);
  EXPECT_EQ(platform::PathKindOf(dir / "folder"), platform::PathKind::Folder);
  EXPECT_EQ(platform::PathKindOf(dir / "missing"), platform::PathKind::None);
}

// A handle of a standard stream is one of its own: closing it leaves the stream open.
TEST(StandardStream, ClosingTheHandleLeavesTheStreamOpen) {
  for (int round = 0; round < 2; ++round) {
    const platform::FileHandle out = platform::OpenStandardStream(platform::StandardStream::Output);
    ASSERT_GT(out, 0) << round;
    EXPECT_EQ(platform::FileWrite(out, "", 0), 0);
    platform::FileClose(out);
  }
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
