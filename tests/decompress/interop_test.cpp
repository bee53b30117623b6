// Containers written by independent historical encoders decode to exactly the published bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "decompress/compress.h"
#include "tests/support/sha256.h"
#include "tests/support/temp_dir.h"

namespace {

struct Entry {
  std::string container;
  std::size_t length;
  std::string sha256;
};

std::vector<Entry> ReadManifest(const std::filesystem::path& dir) {
  std::vector<Entry> entries;
  std::ifstream manifest(dir / "MANIFEST.tsv");
  std::string line;
  std::getline(manifest, line);  // column names
  while (std::getline(manifest, line)) {
    std::istringstream fields(line);
    Entry e;
    std::string length;
    if (std::getline(fields, e.container, '\t') && std::getline(fields, length, '\t') &&
        std::getline(fields, e.sha256, '\t')) {
      e.length = std::stoul(length);
      entries.push_back(e);
    }
  }
  return entries;
}

TEST(Interop, HistoricalEncodersDecodeExactly) {
  const std::filesystem::path dir = PREINST_INTEROP_DIR;
  if (!std::filesystem::exists(dir / "MANIFEST.tsv")) {
    GTEST_SKIP() << "no interop set at " << dir << "; these containers live beside the project";
  }
  const std::vector<Entry> entries = ReadManifest(dir);
  ASSERT_GE(entries.size(), 10u);
  testsupport::TempDir out;
  for (const Entry& e : entries) {
    // A private copy: the decoder holds its input without sharing, and other test runs may be
    // reading the same shared set at the same time.
    std::filesystem::copy_file(dir / e.container, out / "in",
                               std::filesystem::copy_options::overwrite_existing);
    compress::InFileName = out / "in";
    compress::OutFileName = out / "out";
    ASSERT_EQ(compress::DecompressFile(), 1) << e.container;
    const std::string data = testsupport::ReadFile(out / "out");
    EXPECT_EQ(data.size(), e.length) << e.container;
    EXPECT_EQ(testsupport::Sha256Hex(data), e.sha256) << e.container;
  }
}

}  // namespace
