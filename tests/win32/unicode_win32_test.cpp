// Names outside the ANSI code page through the Win32 backend and the driver: every path goes to
// the system's wide calls whole, and every limit is counted in UTF-16 units. The files are made
// and looked at with the wide API directly, so that nothing here goes through the code page.
#include <windows.h>
// windows.h makes GetTempPath a macro for GetTempPathW, which would rename ours.
#undef GetTempPath

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/Setup_Brimvale.h"
#include "platform/platform.h"
#include "platform/tool_files.h"
#include "platform/win32/wide_win32.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::win32::Narrow;
using platform::win32::Wide;

// Names from scripts that no single ANSI code page holds together, one beyond the BMP (a
// surrogate pair), and one that a best-fit mapping would turn into its ASCII neighbour.
const char* const Names[] = {"Дмитрий", "山田", "Jürgen", "Ελένη", "😀 Lächeln"};

// The names in a folder, as the system lists them.
std::vector<std::wstring> Listing(const std::string& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW((Wide(folder) + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(search, &found));
  (void)FindClose(search);
  return names;
}

bool ExistsWide(const std::string& path) {
  return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string ReadAll(const std::string& path) {
  const platform::FileHandle file = platform::FileOpenRead(path);
  if (file <= 0) return "(cannot be opened)";
  std::string data(256, '\0');
  const std::int32_t n = platform::FileRead(file, data.data(), 256);
  platform::FileClose(file);
  data.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return data;
}

void Write(const std::string& path, const std::string& data) {
  const platform::FileHandle file = platform::FileCreate(path);
  ASSERT_GT(file, 0) << path;
  EXPECT_EQ(platform::FileWrite(file, data.data(), static_cast<std::int32_t>(data.size())),
            static_cast<std::int32_t>(data.size()));
  platform::FileClose(file);
}

// Sets TMP and TEMP, where GetTempPathW looks, for one scope.
class ScopedTemp {
 public:
  explicit ScopedTemp(const std::string& value) {
    for (const wchar_t* name : {L"TMP", L"TEMP"}) {
      wchar_t old[1024] = {};
      const DWORD n = GetEnvironmentVariableW(name, old, 1024);
      saved_.push_back(n > 0 && n < 1024 ? std::wstring(old, n) : std::wstring());
      (void)SetEnvironmentVariableW(name, Wide(value).c_str());
    }
  }
  ~ScopedTemp() {
    (void)SetEnvironmentVariableW(L"TMP", saved_[0].empty() ? nullptr : saved_[0].c_str());
    (void)SetEnvironmentVariableW(L"TEMP", saved_[1].empty() ? nullptr : saved_[1].c_str());
  }
  ScopedTemp(const ScopedTemp&) = delete;
  ScopedTemp& operator=(const ScopedTemp&) = delete;

 private:
  std::vector<std::wstring> saved_;
};

TEST(UnicodeWin32, PathLengthCountsUtf16Units) {
  EXPECT_EQ(platform::PathLength("C:\\abc"), 6U);
  EXPECT_EQ(platform::PathLength("Дмитрий"), 7U);  // 14 bytes
  EXPECT_EQ(platform::PathLength("山田"), 2U);     // 6 bytes
  EXPECT_EQ(platform::PathLength("😀"), 2U);        // 4 bytes, a surrogate pair
}

TEST(UnicodeWin32, FilesKeepTheirNamesExactly) {
  testsupport::TempDir dir;
  const std::string folder = dir.path().string();
  for (const char* name : Names) {
    const std::string path = folder + "\\" + name + ".txt";
    Write(path, name);
    const std::vector<std::wstring> listed = Listing(folder);
    ASSERT_EQ(listed.size(), 1U) << name;
    EXPECT_EQ(Narrow(listed[0]), std::string(name) + ".txt");
    EXPECT_EQ(ReadAll(path), name);
    // Moved over an existing file of another such name, in one step.
    const std::string other = folder + "\\" + name + " (2).txt";
    Write(other, "old");
    EXPECT_TRUE(platform::FileReplace(path, other)) << name;
    EXPECT_EQ(ReadAll(other), name);
    EXPECT_FALSE(ExistsWide(path));
    platform::FileDelete(other);
    EXPECT_TRUE(Listing(folder).empty()) << name;
  }
}

TEST(UnicodeWin32, ANameIsNeverTakenForItsAsciiNeighbour) {
  // A best-fit mapping reads Jürgen as Jurgen: a file there must be neither read nor replaced.
  testsupport::TempDir dir;
  const std::string neighbour = dir / "Jurgen";
  Write(neighbour, "the neighbour's");
  const std::string path = dir.path().string() + "\\Jürgen";
  EXPECT_LT(platform::FileOpenRead(path), 0);
  Write(path, "ours");
  EXPECT_EQ(ReadAll(neighbour), "the neighbour's");
  EXPECT_EQ(ReadAll(path), "ours");
  EXPECT_EQ(Listing(dir.path().string()).size(), 2U);
}

TEST(UnicodeWin32, ToolFileCallsTakeUnicodePaths) {
  testsupport::TempDir dir;
  const std::string folder = dir.path().string() + "\\山田";
  ASSERT_TRUE(CreateDirectoryW(Wide(folder).c_str(), nullptr));
  const std::string a = folder + "\\Дмитрий.bin";
  const std::string b = folder + "\\Ελένη.bin";
  EXPECT_FALSE(platform::FileExists(a));
  EXPECT_EQ(platform::PathKindOf(a), platform::PathKind::None);
  EXPECT_EQ(platform::PathKindOf(folder), platform::PathKind::Folder);
  Write(a, "a");
  EXPECT_TRUE(platform::FileExists(a));
  EXPECT_EQ(platform::PathKindOf(a), platform::PathKind::File);
  EXPECT_TRUE(platform::SameFile(a, a));
  EXPECT_TRUE(platform::FileRename(a, b));
  EXPECT_FALSE(platform::FileExists(a));
  EXPECT_EQ(ReadAll(b), "a");
  {
    // The temporary beside its final path, and the final path with its exact name.
    platform::TemporaryFile out(a);
    ASSERT_TRUE(out.Live());
    EXPECT_EQ(out.Path().rfind(a + ".", 0), 0U) << out.Path();
    EXPECT_TRUE(ExistsWide(out.Path()));
    EXPECT_EQ(platform::FileWrite(out.Handle(), "new", 3), 3);
    EXPECT_TRUE(out.Commit());
  }
  EXPECT_EQ(ReadAll(a), "new");
  EXPECT_EQ(Listing(folder).size(), 2U);
}

TEST(UnicodeWin32, TemporaryNameMustFitMaxPathInUtf16Units) {
  // Far more than MAX_PATH bytes in UTF-8, within it in UTF-16 units; in folders of 80 letters,
  // since the host's file system takes at most 255 bytes a name.
  testsupport::TempDir dir;
  std::string folder = dir.path().string();
  std::string letters;
  for (int i = 0; i < 80; ++i)
    letters += "Д";  // two bytes, one unit
  for (int level = 0; level < 2; ++level) {
    folder += "\\" + letters;
    ASSERT_TRUE(CreateDirectoryW(Wide(folder).c_str(), nullptr));
  }
  folder += "\\";
  // The temporary adds a dot, 16 characters and ".tmp"; with its zero it must fit MAX_PATH.
  const auto room =
      static_cast<int>(MAX_PATH - 1 - 21) - static_cast<int>(platform::PathLength(folder));
  ASSERT_GT(room, 0);
  std::string fits;
  for (int i = 0; i < room; ++i)
    fits += "Д";
  ASSERT_GT(folder.size() + fits.size(), 300U);
  {
    platform::TemporaryFile out(folder + fits);
    EXPECT_TRUE(out.Live()) << "a temporary of 259 units";
    EXPECT_TRUE(out.Commit());
  }
  EXPECT_TRUE(ExistsWide(folder + fits));
  platform::TemporaryFile out(folder + fits + "Д");
  EXPECT_FALSE(out.Live()) << "a temporary of 260 units";
}

TEST(UnicodeWin32, TempPathIsUtf8AndCountsUtf16Units) {
  testsupport::TempDir dir;
  for (const char* name : Names) {
    const std::string temp = dir.path().string() + "\\" + name + "\\";
    const ScopedTemp scoped(temp);
    const auto units = static_cast<std::uint32_t>(Wide(temp).size());
    std::string path;
    EXPECT_EQ(platform::GetTempPath(units + 1, path), units) << name;
    EXPECT_EQ(path, temp);
    EXPECT_EQ(Setup_Brimvale::GetTempDirectory(), temp);
    // One unit short of it: the length needed with the zero, path left alone.
    std::string kept = "kept";
    EXPECT_EQ(platform::GetTempPath(units, kept), units + 1) << name;
    EXPECT_EQ(kept, "kept");
  }
}

TEST(UnicodeWin32, TheDriversTempBufferHolds254Units) {
  // 254 units and the zero fit the driver's buffer of 255, though in UTF-8 they are far more
  // bytes; one more unit does not.
  auto temp_of = [](std::size_t units) {
    std::string temp = "C:\\";
    while (platform::PathLength(temp) < units - 1)
      temp += "山";
    return temp + "\\";
  };
  {
    const std::string fits = temp_of(254);
    ASSERT_EQ(platform::PathLength(fits), 254U);
    const ScopedTemp scoped(fits);
    EXPECT_EQ(Setup_Brimvale::GetTempDirectory(), fits);
  }
  const ScopedTemp scoped(temp_of(255));
  EXPECT_THROW(Setup_Brimvale::GetTempDirectory(), platform::ETempPathError);
}

TEST(UnicodeWin32, TheLongestPathIsCheckedIn259Utf16Units) {
  // The longest path is the folder, a backslash and "Setup.exe.new" (13): a folder of 245 units.
  struct Case {
    const char* letter;  // its bytes in UTF-8, and its units
    std::size_t units;
  } cases[] = {{"Д", 1}, {"😀", 2}};
  for (const Case& c : cases) {
    std::string fits = "C:\\";
    while (platform::PathLength(fits) + c.units <= 245)
      fits += c.letter;
    while (platform::PathLength(fits) < 245)
      fits += "w";
    Setup_Brimvale::WorkFolder = fits;
    EXPECT_NO_THROW(Setup_Brimvale::CheckPathLengths()) << c.letter;
    Setup_Brimvale::WorkFolder = fits + "w";
    try {
      Setup_Brimvale::CheckPathLengths();
      ADD_FAILURE() << "a path of 260 units passed: " << c.letter;
    } catch (const platform::ETempPathError& e) {
      EXPECT_EQ(e.Message(), "Pfad \"" + fits + "w\\Setup.exe.new\" ist länger als 259 Zeichen");
    }
  }
  Setup_Brimvale::WorkFolder.clear();
}

TEST(UnicodeWin32, SavedEntryKeepsItsUnicodePath) {
  testsupport::TempDir dir;
  const std::string folder = dir.path().string() + "\\Дмитрий";
  ASSERT_TRUE(CreateDirectoryW(Wide(folder).c_str(), nullptr));
  const std::string path = folder + "\\山田.ex_";
  platform::SaveEntryToFile(platform::FindResourceEntry("FILE", "Test1"), path);
  ASSERT_EQ(Listing(folder).size(), 1U);
  EXPECT_EQ(Narrow(Listing(folder)[0]), "山田.ex_");
  // A file that cannot be made is named in UTF-8, as the report shows it.
  const std::string missing = folder + "\\Ελένη\\out";
  try {
    platform::SaveEntryToFile(platform::FindResourceEntry("FILE", "Test1"), missing);
    ADD_FAILURE() << "written";
  } catch (const platform::EFCreateError& e) {
    EXPECT_EQ(e.Message().rfind("Datei \"" + missing + "\" kann nicht erstellt werden. ", 0), 0U)
        << e.Message();
  }
}

}  // namespace
