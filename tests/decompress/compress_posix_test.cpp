// DecompressFile against a real write limit: the file-size limit makes writes fall short.
#include <gtest/gtest.h>

#include <string>

#include "decompress/compress.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/lzh_stream.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::TempDir;

using testsupport::FileSizeLimit;

std::string SpacesContainer(int length) {
  return testsupport::Container(length, testsupport::SpacesStream(length));
}

TEST(CompressPosix, WriteBeyondTheFileSizeLimitFailsAndTheOutputIsDeleted) {
  TempDir dir;
  // 200000 spaces need seven block writes. Under the limit of 50000 the first block of 32768 fits
  // and the second, which would end at 65536, does not.
  testsupport::WriteFile(dir / "in", SpacesContainer(200000));
  compress::InFileName = dir / "in";
  compress::OutFileName = dir / "out";
  std::string text;
  {
    // Lives in its own block so that the limit ends before the checks and the second run below.
    FileSizeLimit limit(50000);
    try {
      // If nothing is thrown, text stays empty and the comparison below fails.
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
