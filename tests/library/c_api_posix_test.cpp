// The C API on a real write failure (POSIX: a file-size limit stands for a full disk): the code
// says so and no part of the output is left.
#include <gtest/gtest.h>

#include <string>

#include "brimvale/hzl.h"
#include "encode/encode.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/sample_inputs.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(CApiFilesPosix, AFullDiskIsAWriteErrorAndLeavesNoOutput) {
  testsupport::TempDir dir;
  const testsupport::Bytes data = testsupport::Random(300000, 5);
  const testsupport::Bytes container = encode::CompressBuffer(data.data(), data.size(), 1);
  testsupport::WriteFile(dir / "r.ex_", std::string(container.begin(), container.end()));
  for (const rlim_t limit : {rlim_t{0}, rlim_t{65536}, rlim_t{299999}}) {
    SCOPED_TRACE(limit);
    hzl_result result;
    {
      testsupport::FileSizeLimit full(limit);
      result = hzl_expand_file((dir / "r.ex_").c_str(), (dir / "r.bin").c_str(), nullptr);
    }
    EXPECT_EQ(result, HZL_E_WRITE);
    EXPECT_FALSE(testsupport::Exists(dir / "r.bin"));
  }
  EXPECT_EQ(hzl_expand_file((dir / "r.ex_").c_str(), (dir / "r.bin").c_str(), nullptr), HZL_OK);
}

}  // namespace
