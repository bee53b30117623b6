// DecompressFile under real faults, each checked for its result, its text and what it leaves on
// disk: writes cut short by a size limit at every block edge, an input that cannot be read, and
// files refused to an unprivileged user or held by another process through our library.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "decompress/compress.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/lzh_stream.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::Exists;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

std::string SpacesContainer(int length) {
  return testsupport::Container(length, testsupport::SpacesStream(length));
}

// The failure's text, or "" after success.
std::string Expand(const std::string& in, const std::string& out) {
  compress::InFileName = in;
  compress::OutFileName = out;
  try {
    compress::DecompressFileCore();
    return "";
  } catch (const std::exception& e) {
    return e.what();
  }
}

std::string CannotOpen(const std::string& out) {
  return "Lzrw1 : Outputfile " + out + " can not be opened !";
}

using testsupport::FileSizeLimit;

// A full disk meets the output at each edge of its blocks: the first block, the final flush,
// and a limit that just fits.
TEST(Faults, DiskFullAtEveryBlockEdge) {
  constexpr int kLength = 40000;  // one block of 32768 and a final flush of 7232
  TempDir dir;
  WriteFile(dir / "in", SpacesContainer(kLength));
  const struct {
    rlim_t limit;
    bool fits;
  } rows[] = {{0, false},     {1, false},           {32767, false},
              {32768, false}, {kLength - 1, false}, {kLength, true}};
  for (const auto& row : rows) {
    WriteFile(dir / "out", "older output");
    std::string text;
    {
      FileSizeLimit limit(row.limit);
      text = Expand(dir / "in", dir / "out");
    }
    if (row.fits) {
      EXPECT_EQ(text, "") << row.limit;
      EXPECT_EQ(ReadFile(dir / "out"), std::string(kLength, ' ')) << row.limit;
    } else {
      EXPECT_EQ(text, "Lzrw1 : ERROR WRITING TO " + (dir / "out") + " !") << row.limit;
      EXPECT_FALSE(Exists(dir / "out")) << row.limit;
    }
    EXPECT_EQ(ReadFile(dir / "in"), SpacesContainer(kLength));
  }
}

// A folder where the input should be opens but cannot be read: the reading text, the output
// it had created is deleted again.
TEST(Faults, InputThatCannotBeRead) {
  TempDir dir;
  std::filesystem::create_directory(dir / "in");
  WriteFile(dir / "out", "older output");
  EXPECT_EQ(Expand(dir / "in", dir / "out"), "Lzrw1 : ERROR READING FROM " + (dir / "in") + " !");
  EXPECT_FALSE(Exists(dir / "out"));
  // Below a file instead of a folder, and below a folder that does not exist: not found, and the
  // output is left alone.
  WriteFile(dir / "out", "older output");
  WriteFile(dir / "file", "x");
  for (const std::string& in : {dir / "file/in", dir / "missing/in"}) {
    EXPECT_EQ(Expand(in, dir / "out"), "Lzrw1 : Inputfile " + in + " not found !");
    EXPECT_EQ(ReadFile(dir / "out"), "older output");
  }
}

// Runs body in a child process as an unprivileged user (nobody, when we are root) and answers
// what it wrote to its pipe.
std::string AsUnprivilegedUser(std::string (*body)(const std::string&), const std::string& dir) {
  int out[2];
  if (pipe(out) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(out[0]);
    if (geteuid() == 0) {
      const passwd* nobody = getpwnam("nobody");
      if (nobody == nullptr || setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 ||
          setuid(nobody->pw_uid) != 0)
        _exit(3);
    }
    const std::string answer = body(dir);
    const ssize_t written = write(out[1], answer.data(), answer.size());
    _exit(written == static_cast<ssize_t>(answer.size()) ? 0 : 4);
  }
  close(out[1]);
  std::string answer;
  char buffer[512];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
    answer.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  return answer;
}

std::string ThreeRefusals(const std::string& dir) {
  return Expand(dir + "/in", dir + "/readonly.out") + "\n" +
         Expand(dir + "/in", dir + "/locked/out") + "\n" +
         Expand(dir + "/secret.in", dir + "/new.out") + "\n";
}

// A read-only output, an output folder without write access and an input without read access,
// for a user who may not override them: nothing is created, emptied or deleted.
TEST(Faults, RefusedToAnUnprivilegedUser) {
  TempDir dir;
  const std::string d = dir.path().string();
  WriteFile(dir / "in", SpacesContainer(100));
  WriteFile(dir / "readonly.out", "older output");
  WriteFile(dir / "secret.in", SpacesContainer(100));
  std::filesystem::create_directory(dir / "locked");
  const bool root = geteuid() == 0;
  // As root the files stay root's and are closed to others by their modes; as an ordinary user
  // the modes close them to their owner too.
  chmod(d.c_str(), 0755);
  chmod((dir / "in").c_str(), 0644);
  chmod((dir / "readonly.out").c_str(), root ? 0644 : 0444);
  chmod((dir / "locked").c_str(), root ? 0755 : 0555);
  chmod((dir / "secret.in").c_str(), root ? 0600 : 0000);
  const std::string answer = AsUnprivilegedUser(ThreeRefusals, d);
  chmod((dir / "locked").c_str(), 0755);
  EXPECT_EQ(answer, CannotOpen(dir / "readonly.out") + "\n" + CannotOpen(dir / "locked/out") +
                        "\n" + "Lzrw1 : Inputfile " + (dir / "secret.in") + " not found !\n");
  EXPECT_EQ(ReadFile(dir / "readonly.out"), "older output");
  EXPECT_FALSE(Exists(dir / "locked/out"));
  EXPECT_FALSE(Exists(dir / "new.out"));
}

// Another process that holds a file through our library (as a second pre-installer or the
// started setup program would), until told to let go.
class Holder {
 public:
  Holder(const std::string& path, bool create) {
    int ready[2];
    if (pipe(ready) != 0 || pipe(release_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(release_[1]);
      const platform::FileHandle h =
          create ? platform::FileCreate(path) : platform::FileOpenRead(path);
      const char state = h > 0 ? 'y' : 'n';
      if (write(ready[1], &state, 1) != 1) _exit(2);
      char go;
      if (read(release_[0], &go, 1) < 0) _exit(2);
      platform::FileClose(h);
      _exit(0);
    }
    close(ready[1]);
    close(release_[0]);
    char state = 0;
    held_ = read(ready[0], &state, 1) == 1 && state == 'y';
    close(ready[0]);
  }
  ~Holder() { Release(); }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  bool held() const { return held_; }
  void Release() {
    if (pid_ <= 0) return;
    close(release_[1]);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
  int release_[2] = {-1, -1};
  bool held_ = false;
};

TEST(Faults, FilesHeldByAnotherProcess) {
  TempDir dir;
  WriteFile(dir / "in", SpacesContainer(50000));
  WriteFile(dir / "out", "older output");
  {
    // The output, held for reading and for writing: refused and left as it was.
    for (bool create : {false, true}) {
      Holder holder(dir / "out", create);
      ASSERT_TRUE(holder.held());
      EXPECT_EQ(Expand(dir / "in", dir / "out"), CannotOpen(dir / "out")) << create;
      holder.Release();
      if (!create) {
        EXPECT_EQ(ReadFile(dir / "out"), "older output");
      }
    }
    WriteFile(dir / "out", "older output");
    // The input: not found, the output untouched.
    Holder holder(dir / "in", false);
    ASSERT_TRUE(holder.held());
    EXPECT_EQ(Expand(dir / "in", dir / "out"),
              "Lzrw1 : Inputfile " + (dir / "in") + " not found !");
    EXPECT_EQ(ReadFile(dir / "out"), "older output");
  }
  // Once let go, the same call goes through.
  EXPECT_EQ(Expand(dir / "in", dir / "out"), "");
  EXPECT_EQ(ReadFile(dir / "out"), std::string(50000, ' '));
}

}  // namespace
