// DecompressFile against a real write limit: the file-size limit makes writes fall short.
#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <string>

#include "decompress/compress.h"
#include "tests/support/lzh_stream.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::TempDir;

// Lowers the soft file-size limit for one scope; SIGXFSZ is ignored so writes just fall short.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved_;
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, previous_);
  }

 private:
  rlimit saved_{};
  void (*previous_)(int) = nullptr;
};

std::string SpacesContainer(int length) {
  testsupport::StreamBuilder b;
  int left = length;
  for (; left >= 60; left -= 60)
    b.Match(60, 0);
  if (left >= 3) b.Match(left, 0);
  for (; left > 0 && left < 3; --left)
    b.Literal(' ');
  const testsupport::Bytes stream = b.Finish();
  std::string c = "!HZL";
  for (int i = 0; i < 4; ++i)
    c += static_cast<char>((length >> (8 * i)) & 0xFF);
  return c + std::string(stream.begin(), stream.end());
}

TEST(CompressPosix, WriteBeyondTheFileSizeLimitFailsAndTheOutputIsDeleted) {
  TempDir dir;
  testsupport::WriteFile(dir / "in", SpacesContainer(200000));
  compress::InFileName = dir / "in";
  compress::OutFileName = dir / "out";
  std::string text;
  {
    FileSizeLimit limit(50000);
    try {
      compress::DecompressFileCore();
    } catch (const std::exception& e) {
      text = e.what();
    }
  }
  EXPECT_EQ(text, "Lzrw1 : ERROR WRITING TO " + (dir / "out") + " !");
  EXPECT_FALSE(testsupport::Exists(dir / "out"));
  EXPECT_EQ(compress::DecompressFile(), 1);  // and works again without the limit
  EXPECT_EQ(testsupport::ReadFile(dir / "out"), std::string(200000, ' '));
}

}  // namespace
