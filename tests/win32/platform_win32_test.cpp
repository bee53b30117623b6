// The Win32 backend on the real API: application window, error report, temporary directory,
// folders, resources and the shell's "open".
#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>
// windows.h makes GetTempPath a macro for GetTempPathW, which would rename ours.
#undef GetTempPath

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/messages.h"
#include "platform/platform.h"
#include "platform/win32/dll_search.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::Exists;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

bool IsFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::string WindowText(HWND window) {
  char text[1024] = {};
  const int n = GetWindowTextA(window, text, sizeof text);
  return std::string(text, static_cast<std::size_t>(n > 0 ? n : 0));
}

// Waits for a condition that another process or thread brings about, up to ten seconds.
template <typename Condition>
bool WaitFor(Condition condition) {
  for (int i = 0; i < 200; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return condition();
}

TEST(Win32TempPath, AnswersTheSystemsFolderWithItsBackslash) {
  std::string path;
  const std::uint32_t length = platform::GetTempPath(255, path);
  wchar_t expected[MAX_PATH + 1] = {};
  const DWORD expected_length = ::GetTempPathW(MAX_PATH + 1, expected);
  ASSERT_GT(expected_length, 0U);
  ASSERT_GT(length, 0U);
  EXPECT_EQ(length, expected_length);
  ASSERT_EQ(path.size(), length);  // the prefix's Temp folder is ASCII
  for (std::size_t i = 0; i < path.size(); ++i)
    EXPECT_EQ(static_cast<wchar_t>(path[i]), expected[i]) << i;
  EXPECT_EQ(path.back(), '\\');
  EXPECT_TRUE(IsFolder(path));
  // Too short a buffer gets the length needed, terminating zero included, and path stays.
  std::string small = "kept";
  EXPECT_EQ(platform::GetTempPath(3, small), length + 1);
  EXPECT_EQ(small, "kept");
}

TEST(Win32Folders, ForceDirectoriesMakesEveryMissingLevel) {
  TempDir dir;
  const std::string deep = dir / "a\\b\\c";
  EXPECT_TRUE(platform::ForceDirectories(deep));
  EXPECT_TRUE(IsFolder(deep));
  EXPECT_TRUE(platform::ForceDirectories(deep));  // there already
  EXPECT_TRUE(platform::ForceDirectories(dir / "a\\d\\"));
  EXPECT_TRUE(IsFolder(dir / "a\\d"));
  WriteFile(dir / "file", "x");
  // The reason of a failure is left for the report.
  SetLastError(0);
  EXPECT_FALSE(platform::ForceDirectories(dir / "file\\sub"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  SetLastError(0);
  EXPECT_FALSE(platform::ForceDirectories(dir / "file"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  SetLastError(0);
  EXPECT_FALSE(platform::ForceDirectories(""));
  EXPECT_NE(GetLastError(), 0U);
  // Names beyond the ANSI code page, as UTF-8 (joined by hand: std::filesystem::path would take
  // them as ANSI).
  EXPECT_TRUE(platform::ForceDirectories(dir.path().string() + "\\\xc3\xa4\xce\xa9\\\xe6\x97\xa5"));
  EXPECT_NE(GetFileAttributesW((dir.path().wstring() + L"\\\u00e4\u03a9\\\u65e5").c_str()),
            INVALID_FILE_ATTRIBUTES);
}

// The owner and DACL of a folder, read as the check reads them.
std::string FolderSddl(const std::string& path) {
  const HANDLE folder = CreateFileA(path.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return "cannot open";
  alignas(DWORD) unsigned char descriptor[4096];
  DWORD needed = 0;
  const bool read =
      GetKernelObjectSecurity(folder, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              descriptor, sizeof descriptor, &needed) != 0;
  (void)CloseHandle(folder);
  LPSTR text = nullptr;
  if (!read || !ConvertSecurityDescriptorToStringSecurityDescriptorA(
                   descriptor, SDDL_REVISION_1,
                   OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text, nullptr))
    return "cannot read";
  const std::string sddl(text);
  (void)LocalFree(text);
  return sddl;
}

TEST(Win32Folders, AFolderMadeInASharedFolderIsTheUsersAlone) {
  // A folder of the temporary directory that gives everyone access, as C:\Windows\Temp does.
  // wine keeps rights as Unix modes: what it shows of this one is an Everyone entry for reading
  // (mode 0755), and a folder made without rights of its own would show the same.
  TempDir dir;
  const std::string shared = dir / "shared";
  PSECURITY_DESCRIPTOR everyone = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(
      "D:(A;OICI;FA;;;WD)", SDDL_REVISION_1, &everyone, nullptr));
  SECURITY_ATTRIBUTES attributes{sizeof attributes, everyone, FALSE};
  ASSERT_TRUE(CreateDirectoryA(shared.c_str(), &attributes));
  (void)LocalFree(everyone);
  ASSERT_NE(FolderSddl(shared).find(";;;WD)"), std::string::npos) << FolderSddl(shared);
  // Made by the run inside it: nothing for everyone, the user as owner; and accepted.
  const std::string work = shared + "\\Inst-Setup_Brimvale";
  ASSERT_TRUE(platform::ForceDirectories(work));
  const std::string sddl = FolderSddl(work);
  EXPECT_EQ(sddl.find(";;;WD)"), std::string::npos) << sddl;
  EXPECT_EQ(sddl.rfind("O:S-1-5-21-", 0), 0U) << sddl;
  EXPECT_NO_THROW(platform::CheckWorkFolder(work));
  // The check holds the folder open without delete sharing; a missing one lets it go.
  EXPECT_NO_THROW(platform::CheckWorkFolder(dir / "missing"));
}

TEST(Win32Folders, CheckWorkFolderTakesARealFolderAndLeavesAMissingOneToTheCreations) {
  // A reparse point in its place is refused: the end-to-end test plants one (wine shows a link
  // of the host's file system as one), which a Windows program cannot make under wine.
  TempDir dir;
  const std::string work = dir / "Inst-Setup_Brimvale";
  EXPECT_NO_THROW(platform::CheckWorkFolder(work));
  ASSERT_TRUE(platform::ForceDirectories(work));
  EXPECT_NO_THROW(platform::CheckWorkFolder(work));
  WriteFile(dir / "file", "x");
  EXPECT_NO_THROW(platform::CheckWorkFolder(dir / "file"));
}

TEST(Win32Resources, FoundByKindAndNameWithoutRegardToCase) {
  const std::string stored = ReadFile(PREINST_TEST_DATA_DIR "/entry1.bin");
  ASSERT_EQ(stored.size(), 30U);
  for (const char* name : {"Test1", "TEST1", "test1"}) {
    const platform::ResourceEntry entry = platform::FindResourceEntry("FILE", name);
    ASSERT_NE(entry.data, nullptr) << name;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry.data), entry.size), stored) << name;
  }
  EXPECT_EQ(platform::FindResourceEntry("file", "Test1").size, stored.size());
  EXPECT_EQ(platform::FindResourceEntry("FILE", "Test2").size, 0U);
}

TEST(Win32Resources, MissingEntryNamesTheNameAsAsked) {
  struct Case {
    const char* kind;
    const char* name;
  } cases[] = {{"FILE", "Test9"}, {"RCDATA", "Test1"}, {"FILE", "Test"}};
  for (const Case& c : cases) {
    try {
      platform::FindResourceEntry(c.kind, c.name);
      ADD_FAILURE() << c.kind << " " << c.name << " found";
    } catch (const platform::EResNotFound& e) {
      EXPECT_EQ(e.Message(), std::string("Ressource ") + c.name + " wurde nicht gefunden");
    }
  }
}

TEST(Win32Resources, SaveEntryReplacesTheWholeFile) {
  TempDir dir;
  const platform::ResourceEntry entry = platform::FindResourceEntry("FILE", "Test1");
  WriteFile(dir / "out", std::string(1000, 'z'));
  platform::SaveEntryToFile(entry, dir / "out");
  EXPECT_EQ(ReadFile(dir / "out"),
            std::string(reinterpret_cast<const char*>(entry.data), entry.size));
  platform::SaveEntryToFile(platform::FindResourceEntry("FILE", "Test2"), dir / "out");
  EXPECT_EQ(ReadFile(dir / "out"), "");
}

TEST(Win32Resources, SaveEntryThatCannotBeWrittenWholeLeavesNoFile) {
  // An entry larger than one write can take (its bytes are never read): the report names the
  // file with the system's reason, and the file made for it is gone again.
  TempDir dir;
  const platform::ResourceEntry entry = platform::FindResourceEntry("FILE", "Test1");
  const platform::ResourceEntry too_large{entry.data, std::size_t{0x80000000U}};
  WriteFile(dir / "out", "an earlier run's file");
  try {
    platform::SaveEntryToFile(too_large, dir / "out");
    ADD_FAILURE() << "written";
  } catch (const platform::EWriteError& e) {
    const std::string head = "Datei \"" + (dir / "out") + "\" kann nicht geschrieben werden. ";
    EXPECT_EQ(e.Message().rfind(head, 0), 0U) << e.Message();
    EXPECT_GT(e.Message().size(), head.size()) << e.Message();
  }
  EXPECT_FALSE(Exists(dir / "out"));
}

TEST(Win32Resources, SaveEntryThatCannotCreateTheFile) {
  TempDir dir;
  const platform::ResourceEntry entry = platform::FindResourceEntry("FILE", "Test1");
  WriteFile(dir / "held", "kept");
  const platform::FileHandle held = platform::FileOpenRead(dir / "held");
  ASSERT_GT(held, 0);
  for (const std::string& path : {dir / "held", dir / "missing\\out", dir.path().string()}) {
    try {
      platform::SaveEntryToFile(entry, path);
      ADD_FAILURE() << path << " written";
    } catch (const platform::EFCreateError& e) {
      const std::string head = "Datei \"" + path + "\" kann nicht erstellt werden. ";
      EXPECT_EQ(e.Message().rfind(head, 0), 0U) << e.Message();
      // Followed by the system's own words for the reason, without a closing full stop.
      EXPECT_GT(e.Message().size(), head.size()) << e.Message();
      EXPECT_NE(e.Message().back(), '.');
    }
  }
  platform::FileClose(held);
  EXPECT_EQ(ReadFile(dir / "held"), "kept");
  EXPECT_FALSE(Exists(dir / "missing"));
}

TEST(Win32Launch, OpenStartsTheProgramInTheGivenFolder) {
  TempDir dir;
  char system[MAX_PATH + 1] = {};
  ASSERT_GT(GetSystemDirectoryA(system, MAX_PATH), 0U);
  const std::string cmd = std::string(system) + "\\cmd.exe";
  EXPECT_GT(
      platform::ShellOpen("open", cmd, {"/c", "cd", ">", "where.txt"}, dir.path().string(), 5), 32);
  ASSERT_TRUE(
      WaitFor([&] { return Exists(dir / "where.txt") && ReadFile(dir / "where.txt").size() > 2; }));
  std::string where = ReadFile(dir / "where.txt");
  while (!where.empty() && (where.back() == '\n' || where.back() == '\r'))
    where.pop_back();
  EXPECT_EQ(CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, where.c_str(), -1,
                           dir.path().string().c_str(), -1),
            CSTR_EQUAL)
      << where;
  EXPECT_LE(platform::ShellOpen("open", dir / "none.exe", {}, dir.path().string(), 5), 32);
}

TEST(Win32Application, DllsAreLoadedFromTheSystemFolderOnly) {
  const int code = platform::RunApplication([] {
    // planted.dll lies next to this program: an ordinary load must not find it there.
    const HMODULE planted = LoadLibraryA("planted.dll");
    EXPECT_EQ(planted, nullptr);
    if (planted != nullptr) FreeLibrary(planted);
    const HMODULE asked =
        LoadLibraryExA("planted.dll", nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR);
    EXPECT_NE(asked, nullptr) << "the planted DLL is missing, so the check above proves nothing";
    if (asked != nullptr) FreeLibrary(asked);
  });
  EXPECT_EQ(code, 0);
}

// Stand-ins for the lookup of kernel32's functions: a Windows without the newer ones.
FARPROC WithoutSetDefaultDllDirectories(const char* name) {
  const std::string asked = name;
  return asked == "SetDefaultDllDirectories" ? nullptr : platform::win32::FindKernelFunction(name);
}
FARPROC WithoutEither(const char* name) {
  const std::string asked = name;
  return asked == "SetDefaultDllDirectories" || asked == "SetSearchPathMode"
             ? nullptr
             : platform::win32::FindKernelFunction(name);
}

bool Loads(const char* dll) {
  const HMODULE module = LoadLibraryA(dll);
  if (module != nullptr) FreeLibrary(module);
  return module != nullptr;
}

bool UnderWine() {
  return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

// What a fresh process (the death test's child) finds after the restriction, as bits of its exit
// code: 1 a DLL in the current folder before it (else the check below proves nothing), 2 another
// DLL there after it, 4 planted.dll beside the program after it, 8 SetSearchPathMode's safe mode
// made permanent, 16 the restriction reported as the one without the system folder alone. Two
// DLLs, so that the one looked for afterwards was never loaded before.
[[noreturn]] void ExitWithWhatLoads(const std::string& folder,
                                    platform::win32::KernelFunctionLookup lookup) {
  (void)SetCurrentDirectoryA(folder.c_str());
  int seen = Loads("cwd_control.dll") ? 1 : 0;
  const platform::win32::DllSearch search = platform::win32::RestrictDllSearch(lookup);
  if (Loads("cwd_planted.dll")) seen |= 2;
  if (Loads("planted.dll")) seen |= 4;
  if (SetSearchPathMode(BASE_SEARCH_PATH_DISABLE_SAFE_SEARCHMODE) == FALSE &&
      GetLastError() == ERROR_ACCESS_DENIED)
    seen |= 8;
  if (search == platform::win32::DllSearch::WithoutCurrentFolder) seen |= 16;
  std::_Exit(seen);
}

// Each case in a process of its own, since the restriction holds for the rest of the process.
TEST(Win32DllSearch, RestrictedWithWhatThisWindowsHas) {
  char program[MAX_PATH] = {};
  ASSERT_GT(GetModuleFileNameA(nullptr, program, MAX_PATH), 0UL);
  std::string planted = program;
  planted.replace(planted.find_last_of('\\') + 1, std::string::npos, "planted.dll");
  TempDir dir;
  for (const char* copy : {"cwd_control.dll", "cwd_planted.dll"})
    ASSERT_TRUE(CopyFileA(planted.c_str(), (dir / copy).c_str(), TRUE)) << copy;
  // Without SetDefaultDllDirectories the program's own folder stays searched. wine (8) keeps the
  // current folder for an empty DLL directory too, unlike Windows: there that bit is not asked.
  const int wine_ignores = UnderWine() ? 2 : 0;
  struct Case {
    const char* what;
    platform::win32::KernelFunctionLookup lookup;
    int seen;
    int ignored;
  } cases[] = {
      {"both functions", platform::win32::FindKernelFunction, 1 | 8, 0},
      {"no SetDefaultDllDirectories", WithoutSetDefaultDllDirectories, 1 | 4 | 8 | 16,
       wine_ignores},
      {"neither", WithoutEither, 1 | 4 | 16, wine_ignores},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto exited_as_expected = [&c](int status) { return (status & ~c.ignored) == c.seen; };
    EXPECT_EXIT(ExitWithWhatLoads(dir.path().string(), c.lookup), exited_as_expected, "");
  }
}

HWND seen_window = nullptr;

TEST(Win32Application, HiddenTopLevelWindowThatHoldsTheTitle) {
  seen_window = nullptr;
  const int code = platform::RunApplication([] {
    platform::ApplicationInitialize();
    platform::ApplicationSetTitle("Setup_Brimvale");
    seen_window = FindWindowA("TApplication", "Setup_Brimvale");
    ASSERT_NE(seen_window, nullptr);
    EXPECT_FALSE(IsWindowVisible(seen_window));
    EXPECT_EQ(GetWindow(seen_window, GW_OWNER), nullptr);
    EXPECT_EQ(GetAncestor(seen_window, GA_PARENT), GetDesktopWindow());
    EXPECT_EQ(WindowText(seen_window), "Setup_Brimvale");
    platform::ApplicationRun();  // returns: there is no main window
  });
  EXPECT_EQ(code, 0);
  ASSERT_NE(seen_window, nullptr);
  EXPECT_FALSE(IsWindow(seen_window));  // gone at the end
}

// What the error report's box showed, read by a second thread that then presses OK.
struct SeenBox {
  std::string title, text, button;
  bool found = false, owned = true, has_icon = false, app_window_disabled = false;
};

SeenBox WatchForBox(HWND app_window) {
  SeenBox seen;
  HWND box = nullptr;
  if (!WaitFor([&] { return (box = FindWindowA("#32770", "Anwendungsfehler")) != nullptr; }))
    return seen;
  // The box is found while it is being made: read it once it is shown with its text.
  (void)WaitFor(
      [&] { return IsWindowVisible(box) && !WindowText(GetDlgItem(box, 0xFFFF)).empty(); });
  seen.found = true;
  seen.title = WindowText(box);
  seen.text = WindowText(GetDlgItem(box, 0xFFFF));
  seen.button = WindowText(GetDlgItem(box, IDOK));
  seen.owned = GetWindow(box, GW_OWNER) != nullptr;
  for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    if ((GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) seen.has_icon = true;
  }
  // Task-modal: the thread's other top-level windows are disabled while the box is up.
  seen.app_window_disabled = !IsWindowEnabled(app_window);
  PostMessageA(box, WM_COMMAND, IDOK, 0);
  return seen;
}

TEST(Win32Application, UncaughtErrorShowsTheReportAndAnswersOne) {
  static SeenBox seen;
  static std::atomic<bool> watched{false};
  seen = SeenBox();
  watched = false;
  const int code = platform::RunApplication([] {
    platform::ApplicationSetTitle("Setup_Brimvale");
    HWND app_window = FindWindowA("TApplication", "Setup_Brimvale");
    std::thread([app_window] {
      seen = WatchForBox(app_window);
      watched = true;
    }).detach();
    throw platform::EResNotFound("Ressource Test5 wurde nicht gefunden");
  });
  ASSERT_TRUE(WaitFor([] { return watched.load(); }));
  EXPECT_EQ(code, 1);
  ASSERT_TRUE(seen.found);
  EXPECT_EQ(seen.title, "Anwendungsfehler");
  EXPECT_FALSE(seen.owned);
  EXPECT_TRUE(seen.has_icon);
  EXPECT_TRUE(seen.app_window_disabled);
  EXPECT_EQ(seen.button, "OK");
  const std::string head = "Exception EResNotFound in Modul platform_win32_tests.exe bei ";
  const std::string tail = ".\nRessource Test5 wurde nicht gefunden.";
  ASSERT_EQ(seen.text.size(), head.size() + 8 + tail.size()) << seen.text;
  EXPECT_EQ(seen.text.substr(0, head.size()), head);
  EXPECT_EQ(seen.text.substr(head.size() + 8), tail);
  // The address lies inside the program's image, counted from its load address.
  const unsigned long offset = std::strtoul(seen.text.substr(head.size(), 8).c_str(), nullptr, 16);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(GetModuleHandleA(nullptr));
  const auto* nt =
      reinterpret_cast<const IMAGE_NT_HEADERS*>(reinterpret_cast<const char*>(dos) + dos->e_lfanew);
  EXPECT_GT(offset, 0UL);
  EXPECT_LT(offset, nt->OptionalHeader.SizeOfImage);
}

}  // namespace
