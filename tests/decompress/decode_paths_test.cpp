// DecompressFile, which decodes straight over the unit's buffers, against LzhDecode over the
// unit's own callbacks ReadInput and WriteOutput: the same bytes and the same file calls, in the
// same order, on every container of the test suite and of the interop set; and, where the stream
// builder made the container, the very bytes it was built from.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "decompress/compress.h"
#include "decompress/lzh.h"
#include "tests/support/fake_files.h"
#include "tests/support/golden.h"
#include "tests/support/lzh_stream.h"

namespace {

using fakefiles::files;
using fakefiles::log;
using testsupport::Bytes;
using testsupport::StreamBuilder;

using testsupport::Container;

struct Decoded {
  std::string output;
  std::vector<std::string> calls;
};

// The file level as the per-byte contract states it: LzhDecode pulls every byte through
// ReadInput and pushes every byte through WriteOutput, then the final flush.
Decoded ThroughCallbacks(const std::string& container) {
  fakefiles::Reset();
  files["in"] = container;
  compress::InFileName = "in";
  compress::OutFileName = "out";
  compress::InBuf = new std::uint8_t[compress::BufferSize];
  compress::OutBuf = new std::uint8_t[compress::BufferSize];
  compress::InHandle = platform::FileOpenRead("in");
  compress::OutHandle = platform::FileCreate("out");
  std::uint8_t header[8] = {};
  EXPECT_EQ(platform::FileRead(compress::InHandle, header, 4), 4);
  EXPECT_EQ(platform::FileRead(compress::InHandle, header + 4, 4), 4);
  const auto length = static_cast<std::int32_t>(
      static_cast<std::uint32_t>(header[4]) | static_cast<std::uint32_t>(header[5]) << 8 |
      static_cast<std::uint32_t>(header[6]) << 16 | static_cast<std::uint32_t>(header[7]) << 24);
  compress::InPos = 1;
  compress::InCount = 0;
  compress::OutPos = 1;
  lzh::LzhDecode(length, compress::ReadInput, compress::WriteOutput);
  std::uint16_t done = 0;
  compress::WriteOutput(nullptr, 0, done);
  platform::FileClose(compress::InHandle);
  platform::FileClose(compress::OutHandle);
  delete[] compress::InBuf;
  delete[] compress::OutBuf;
  compress::InBuf = compress::OutBuf = nullptr;
  return {files["out"], log};
}

Decoded ThroughDecompressFile(const std::string& container) {
  fakefiles::Reset();
  files["in"] = container;
  compress::InFileName = "in";
  compress::OutFileName = "out";
  EXPECT_EQ(compress::DecompressFile(), 1);
  return {files["out"], log};
}

// The block reads and writes of a call log, in their order.
std::vector<std::string> Transfers(const std::vector<std::string>& calls) {
  std::vector<std::string> found;
  for (const auto& line : calls) {
    if (line.rfind("read in 32768", 0) == 0 || line.rfind("write out", 0) == 0)
      found.push_back(line);
  }
  return found;
}

// Items drawn at random, in phases: a few symbols over and over (deep codes, exchanges near the
// root, rebuilds), then all symbols alike; matches of every length and distance field, including
// those that reach into the window's initial bytes.
StreamBuilder RandomItems(unsigned seed, int items) {
  std::mt19937 random(seed);
  auto below = [&](unsigned n) { return static_cast<int>(random() % n); };
  StreamBuilder b;
  for (int i = 0; i < items; ++i) {
    const bool skewed = (i / 20000) % 2 == 0;
    const int pick = below(100);
    if (pick < 40) {
      const int n = 3 + (skewed ? below(3) : below(58));
      const int distance = pick < 5 ? below(4096) : below(skewed ? 16 : 4036);
      b.Match(n, distance);
    } else {
      b.Literal(static_cast<std::uint8_t>(skewed ? 'a' + below(4) : below(256)));
    }
  }
  return b;
}

struct TestContainer {
  std::string name;
  std::string container;
  std::optional<Bytes> plain;  // what it decodes to, where the stream builder made it
};

// A container of what the builder's items decode to.
TestContainer Built(std::string name, const StreamBuilder& b) {
  const auto length = static_cast<std::int32_t>(b.Output().size());
  return {std::move(name), Container(length, b.Finish()), b.Output()};
}

std::vector<TestContainer> Containers() {
  std::vector<TestContainer> list;
  list.push_back({"t", Container(1, {0x00}), {}});
  list.push_back({"five spaces", Container(5, {0x8E, 0x00, 0x00}), {}});
  list.push_back({"abc", testsupport::AbcContainerString(), {}});
  list.push_back({"trailing bytes", testsupport::AbcContainerString() + '\xFF', {}});
  list.push_back({"empty", Container(0, {}), {}});
  list.push_back({"negative length", Container(-7, {0x12}), {}});
  list.push_back({"no stream", Container(5000, {}), {}});
  for (int n : {32768, 32769, 100000}) {
    StreamBuilder b;
    int left = n;
    for (; left >= 60; left -= 60)
      b.Match(60, 0);
    if (left >= 3) b.Match(left, 0);
    for (; left > 0 && left < 3; --left)
      b.Literal(' ');
    list.push_back(Built("spaces " + std::to_string(n), b));
  }
  {
    std::mt19937 random(1);
    StreamBuilder b;
    for (int i = 0; i < 100000; ++i)
      b.Literal(static_cast<std::uint8_t>(random()));
    list.push_back(Built("random literals", b));
  }
  for (unsigned seed : {1u, 2u}) {
    const StreamBuilder b = RandomItems(seed, 120000);
    const auto length = static_cast<std::int32_t>(b.Output().size());
    const Bytes stream = b.Finish();
    list.push_back(Built("random items " + std::to_string(seed), b));
    // Cut short inside a block and at a block's end: the rest decodes from zero bits.
    for (std::size_t cut : {std::size_t{40000}, std::size_t{2 * 32768 - 8}}) {
      EXPECT_LT(cut, stream.size());
      cut = std::min(cut, stream.size());
      list.push_back({"random items cut at " + std::to_string(cut),
                      Container(length, Bytes(stream.begin(),
                                              stream.begin() + static_cast<std::ptrdiff_t>(cut))),
                      {}});
    }
  }
  const std::filesystem::path interop = PREINST_INTEROP_DIR;
  if (!interop.empty() && std::filesystem::is_directory(interop)) {
    for (const auto& entry : std::filesystem::directory_iterator(interop)) {
      if (entry.path().extension() != ".hzl") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      list.push_back({entry.path().filename().string(),
                      std::string(std::istreambuf_iterator<char>(in), {}),
                      {}});
    }
  }
  return list;
}

TEST(DecodePaths, BuffersAndCallbacksGiveTheSameBytesAndFileCalls) {
  for (const auto& [name, container, plain] : Containers()) {
    const Decoded expected = ThroughCallbacks(container);
    const Decoded actual = ThroughDecompressFile(container);
    ASSERT_EQ(actual.output.size(), expected.output.size()) << name;
    EXPECT_TRUE(actual.output == expected.output) << name;
    EXPECT_EQ(Transfers(actual.calls), Transfers(expected.calls)) << name;
    if (plain) {
      EXPECT_TRUE(actual.output == std::string(plain->begin(), plain->end())) << name;
    }
  }
}

}  // namespace
