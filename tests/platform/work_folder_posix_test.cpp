// The checked work folder on POSIX: what the check refuses, and that a checked run reaches only
// the folder it checked, as opened, whatever happens to the names afterwards.
//
// A check confines the whole process, so every case runs in a child process of its own.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Exists;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

constexpr uid_t OtherUser = 65534;  // nobody

bool IsRoot() {
  return geteuid() == 0;
}

// Runs body in a child process; its checks print what failed and count into the exit code.
int failures = 0;
// Counts rather than stops, so one child can report several failed checks. The count lives in that
// child's own memory: the parent's stays 0, and the next child starts from 0 again.
void Expect(bool ok, const std::string& what) {
  if (!ok) {
    std::cerr << "failed: " << what << "\n";
    ++failures;
  }
}
void InChild(const std::function<void()>& body) {
  // The empty pattern matches whatever the child prints, so the exit code alone decides. The child
  // ends in std::exit, which does not destroy local objects; the test's temporary directory is
  // thus left for the parent to remove.
  EXPECT_EXIT(
      {
        try {
          // The body may throw, since the std::filesystem calls in it are used in their throwing
          // form. An exception counts as one failure, and the checks after it do not run.
          body();
        } catch (const std::exception& error) {
          std::cerr << "unexpected error: " << error.what() << "\n";
          ++failures;
        }
        std::exit(failures == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The message of the refusal, or "" when the check passes.
std::string Refusal(const std::string& work_folder) {
  try {
    // This is set-up as well as a check: once it has been called, the platform calls of this
    // process are confined, so cases call it before the file operations they test. Exceptions
    // other than EUnsafeFolder pass on to InChild.
    platform::CheckWorkFolder(work_folder);
    return "";
  } catch (const platform::EUnsafeFolder& error) {
    return error.Message();
  }
}

std::string CreateError(const std::string& path) {
  const std::string bytes = "new";
  // The entry only points at the characters of bytes, which therefore has to outlive the
  // SaveEntryToFile call. A successful call leaves a file holding "new", which the callers look
  // for.
  const platform::ResourceEntry entry{reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                      bytes.size()};
  try {
    platform::SaveEntryToFile(entry, path);
    return "";
  } catch (const platform::EFCreateError& error) {
    return error.Message();
  }
}

bool Await(const std::string& path) {
  // At most 100 waits of 50 ms, so about five seconds before giving up. Polling is needed because
  // the started program runs on its own, beside the test.
  for (int i = 0; i < 100; ++i) {
    if (Exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

class WorkFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(temp_);
    // Set explicitly because the umask may take bits away when a folder is created. The result is
    // 01777 here and 0700 for the work folder, a layout that the check accepts.
    fs::permissions(temp_, fs::perms::all | fs::perms::sticky_bit);  // like /tmp
    fs::create_directory(work_);
    fs::permissions(work_, fs::perms::owner_all);
    fs::create_directory(elsewhere_);
    WriteFile(victim_, "victim");
  }

  // Has to stay the first member: the paths below are built from it, and from each other, in the
  // order of declaration.
  TempDir dir_;
  const std::string temp_ = dir_ / "tmp";
  const std::string work_ = temp_ + "/Inst-Setup_Brimvale";
  const std::string elsewhere_ = dir_ / "elsewhere";
  const std::string victim_ = dir_ / "victim";
};

TEST_F(WorkFolder, EverythingGoesToTheFolderAsChecked) {
  InChild([&] {
    Expect(Refusal(work_).empty(), "the check passes");
    // The name now leads elsewhere; the run keeps working in the folder it checked.
    const std::string checked = temp_ + "/checked";
    fs::rename(work_, checked);
    fs::create_directory_symlink(elsewhere_, work_);

    Expect(CreateError(work_ + "/entry").empty(), "entry written");
    Expect(ReadFile(checked + "/entry") == "new", "entry in the checked folder");
    const platform::FileHandle out = platform::FileCreate(work_ + "/unpacked.new");
    Expect(out > 2, "created");
    Expect(platform::FileWrite(out, "xyz", 3) == 3, "written");
    platform::FileClose(out);
    const platform::FileHandle in = platform::FileOpenRead(work_ + "/entry");
    char got[4] = {};
    Expect(in > 2 && platform::FileRead(in, got, 3) == 3 && std::string(got) == "new", "read");
    platform::FileClose(in);
    Expect(platform::FileReplace(work_ + "/unpacked.new", work_ + "/unpacked"), "replaced");
    Expect(ReadFile(checked + "/unpacked") == "xyz", "replaced in the checked folder");
    platform::FileDelete(work_ + "/entry");
    Expect(!Exists(checked + "/entry"), "deleted in the checked folder");

    WriteFile(checked + "/probe", "#!/bin/sh\npwd -P > cwd.tmp && mv cwd.tmp cwd\n");
    Expect(platform::ShellOpen("open", work_ + "/probe", {}, work_, 5) > 32, "started");
    Expect(Await(checked + "/cwd"), "probe ran");
    Expect(ReadFile(checked + "/cwd") == fs::canonical(checked).string() + "\n",
           "started in the checked folder");
    Expect(fs::is_empty(elsewhere_), "nothing written through the new name");
  });
}

TEST_F(WorkFolder, NothingOutsideItAndNoLinkInside) {
  InChild([&] {
    Expect(Refusal(work_).empty(), "the check passes");
    const std::string outside = dir_ / "outside";
    for (const std::string& path : {outside, work_ + "/sub/x", work_ + "/../x", work_}) {
      Expect(platform::FileCreate(path) < 0, "FileCreate " + path);
      Expect(platform::FileOpenRead(path) < 0, "FileOpenRead " + path);
      Expect(CreateError(path).find("kann nicht erstellt werden. Permission denied") !=
                 std::string::npos,
             "SaveEntryToFile " + path);
    }
    Expect(!Exists(outside) && !Exists(dir_ / "x"), "nothing made outside");
    WriteFile(victim_ + ".sh", "#!/bin/sh\ntouch started\n");
    Expect(platform::ShellOpen("open", victim_ + ".sh", {}, dir_.path().string(), 5) <= 32,
           "nothing started from outside");
    WriteFile(work_ + "/probe", "#!/bin/sh\ntouch started\n");
    Expect(platform::ShellOpen("open", work_ + "/probe", {}, dir_.path().string(), 5) <= 32,
           "nothing started in another folder");

    // A symbolic link inside is never followed; a hard link elsewhere keeps its bytes.
    fs::create_symlink(victim_, work_ + "/link");
    Expect(
        CreateError(work_ + "/link").find("Too many levels of symbolic links") != std::string::npos,
        "link refused");
    Expect(platform::FileCreate(work_ + "/link") < 0, "FileCreate through a link");
    Expect(platform::FileOpenRead(work_ + "/link") < 0, "FileOpenRead through a link");
    fs::create_hard_link(victim_, work_ + "/hard");
    Expect(CreateError(work_ + "/hard").empty(), "hard-linked name written anew");
    Expect(ReadFile(work_ + "/hard") == "new", "the new file");
    fs::create_directory(work_ + "/dir");
    Expect(!CreateError(work_ + "/dir").empty(), "a folder is not a file");
    Expect(mkfifo((work_ + "/fifo").c_str(), 0600) == 0, "fifo");
    Expect(platform::FileCreate(work_ + "/fifo") < 0, "a fifo is not a file");
    Expect(ReadFile(victim_) == "victim", "the victim's file untouched");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Expect(!Exists(dir_ / "started") && !Exists(work_ + "/started"), "nothing started");
  });
}

// Each layout, made by the test before the check, with the refusal expected ("" for none).
struct Layout {
  const char* name;
  bool needs_root;
  // Alters the standard layout of sticky temp, private work folder and empty elsewhere. It runs in
  // the parent, so its changes are there before the child checks.
  std::function<void(const std::string& dir, const std::string& temp, const std::string& work)>
      make;
  std::string refusal;  // {T}, {W}: the temporary directory and the work folder
};

// Puts the real paths into an expected message: with temp "/a/tmp", Ordner "{T}" becomes Ordner
// "/a/tmp". An empty text stays empty and so still means no refusal. The search restarts at the
// beginning after each replacement, so a path must not contain a key itself.
std::string Filled(std::string text, const std::string& temp, const std::string& work) {
  for (auto [key, value] : {std::pair{"{T}", temp}, std::pair{"{W}", work}})
    for (std::size_t at; (at = text.find(key)) != std::string::npos;)
      text.replace(at, 3, value);
  return text;
}

TEST_F(WorkFolder, RefusesWhatAnotherUserCouldHavePlantedOrCanChange) {
  const auto own = [](const std::string& path, uid_t uid) {
    ASSERT_EQ(lchown(path.c_str(), uid, static_cast<gid_t>(-1)), 0) << path;
  };
  const std::vector<Layout> layouts = {
      {"sticky shared temp, own folder", false, [](auto&, auto&, auto&) {}, ""},
      {"a link as the folder", false,
       [](auto& dir, auto&, auto& work) {
         fs::remove(work);
         fs::create_directory_symlink(dir + "/elsewhere", work);
       },
       "Arbeitsordner \"{W}\" wird nicht verwendet: ist ein symbolischer Link"},
      {"group may write into the folder", false,
       [](auto&, auto&, auto& work) {
         fs::permissions(work, fs::perms::owner_all | fs::perms::group_write);
       },
       "Arbeitsordner \"{W}\" wird nicht verwendet: andere Benutzer dürfen hineinschreiben"},
      {"shared temp without the sticky bit", false,
       [](auto&, auto& temp, auto&) { fs::permissions(temp, fs::perms::all); },
       "Ordner \"{T}\" auf dem Weg zum Arbeitsordner wird nicht verwendet: andere Benutzer dürfen "
       "darin umbenennen und löschen (kein Sticky-Bit)"},
      {"the folder is another user's", true,
       [&](auto&, auto&, auto& work) {
         fs::permissions(work,
                         fs::perms::owner_all | fs::perms::others_exec | fs::perms::others_write);
         own(work, OtherUser);
       },
       "Arbeitsordner \"{W}\" wird nicht verwendet: gehört einem anderen Benutzer"},
      {"the temp directory is another user's", true,
       [&](auto&, auto& temp, auto&) {
         fs::permissions(temp,
                         fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
         own(temp, OtherUser);
       },
       "Ordner \"{T}\" auf dem Weg zum Arbeitsordner wird nicht verwendet: gehört einem anderen "
       "Benutzer"},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    if (layout.needs_root && !IsRoot()) continue;
    TempDir dir;
    const std::string temp = dir / "tmp";
    const std::string work = temp + "/Inst-Setup_Brimvale";
    fs::create_directory(temp);
    fs::permissions(temp, fs::perms::all | fs::perms::sticky_bit);
    fs::create_directory(work);
    fs::permissions(work, fs::perms::owner_all);
    fs::create_directory(dir / "elsewhere");
    layout.make(dir.path().string(), temp, work);
    const std::string want = Filled(layout.refusal, temp, work);
    InChild([&] {
      const std::string got = Refusal(work);
      Expect(got == want, "refusal [" + got + "], expected [" + want + "]");
      // Refused or not, nothing reaches anywhere but a checked folder.
      const bool made = CreateError(work + "/entry").empty();
      Expect(made == want.empty(), "an entry written after the check: " + std::to_string(made));
      Expect(fs::is_empty(dir / "elsewhere"), "wrote through a link");
    });
  }
}

TEST_F(WorkFolder, LinksOnTheWayAreFollowedOnlyWhenOursOrRoots) {
  // Ours: followed, and the folder it leads to is checked like any other.
  fs::create_directory_symlink(temp_, dir_ / "ours");
  InChild([&] {
    Expect(Refusal(dir_ / "ours/Inst-Setup_Brimvale").empty(), "own link followed");
    Expect(CreateError(dir_ / "ours/Inst-Setup_Brimvale/entry").empty(), "written");
    Expect(ReadFile(work_ + "/entry") == "new", "written where the link leads");
  });
  // The half above has already run and its failures still count; only the part with a foreign link
  // is skipped.
  if (!IsRoot()) GTEST_SKIP() << "needs root to plant another user's link";
  fs::create_directory_symlink(elsewhere_, temp_ + "/theirs");
  ASSERT_EQ(lchown((temp_ + "/theirs").c_str(), OtherUser, static_cast<gid_t>(-1)), 0);
  InChild([&] {
    const std::string path = temp_ + "/theirs/Inst-Setup_Brimvale";
    // Called before the check, so this refusal is ForceDirectories' own and not an effect of the
    // confinement.
    Expect(!platform::ForceDirectories(path), "ForceDirectories refuses to go through it");
    Expect(fs::is_empty(elsewhere_), "ForceDirectories made nothing where it leads");
    Expect(Refusal(path) == "Ordner \"" + temp_ +
                                "/theirs\" auf dem Weg zum Arbeitsordner wird nicht verwendet: ist "
                                "ein symbolischer Link eines anderen Benutzers",
           "another user's link refused");
  });
}

TEST_F(WorkFolder, AFolderThatIsNotThereMakesEveryCreationFail) {
  for (const bool as_file : {false, true}) {
    // A child's changes to the disk outlast it: the first round leaves a new folder under this
    // name, which has to go before the second puts a file there.
    fs::remove_all(work_);
    if (as_file) WriteFile(work_, "a file");
    InChild([&] {
      // A missing folder, or a file in its place, passes the check. The error appears at the first
      // creation, with the system's reason: ENOENT's text for the one, ENOTDIR's for the other.
      Expect(Refusal(work_).empty(), "no refusal: the creations report it");
      const std::string reason = as_file ? "Not a directory" : "No such file or directory";
      Expect(CreateError(work_ + "/first.entry") == "Datei \"" + work_ +
                                                        "/first.entry\" kann nicht erstellt "
                                                        "werden. " +
                                                        reason,
             "the first creation names its path and the reason");
      // Made meanwhile, under the name: still nothing goes there.
      fs::remove_all(work_);
      fs::create_directory(work_);
      // The name now leads to a proper folder, but the check found none and the process stays
      // bound to that result.
      Expect(platform::FileCreate(work_ + "/x") < 0, "nothing created after the check");
      Expect(fs::is_empty(work_), "the new folder stays empty");
    });
  }
}

}  // namespace
