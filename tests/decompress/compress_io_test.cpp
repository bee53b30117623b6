// DecompressFile over in-memory files: every file call it makes, in order, and every failure
// with what it leaves of the output.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "decompress/compress.h"
#include "tests/support/fake_files.h"
#include "tests/support/golden.h"
#include "tests/support/lzh_stream.h"

// Allocation faults: the nothrow array form is what the units use for their work areas. Failing
// requests are picked by size and by their order among requests of that size.
namespace {
// A failSize of 0 switches the faults off. failNth counts from 1, and seenOfSize has to go back to
// 0 before each new use.
std::size_t failSize = 0;
int failNth = 0;
int seenOfSize = 0;
}  // namespace

// Replaces the nothrow array form for the whole test program. It forwards to the ordinary array
// form, so delete[] still matches.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  // The order of the tests matters: seenOfSize goes up only for requests of the chosen size. With
  // failNth 2 the first such request succeeds, the second gets null and later ones succeed again.
  if (failSize != 0 && size == failSize && ++seenOfSize == failNth) return nullptr;
  // The ordinary form reports failure by throwing, and an exception leaving this noexcept function
  // would end the program.
  try {
    return ::operator new[](size);
  } catch (...) {
    return nullptr;
  }
}

namespace {

using fakefiles::files;
using fakefiles::log;
using testsupport::Bytes;
using testsupport::StreamBuilder;

using testsupport::Container;

// Builds the string byte by byte, so zero bytes are kept where a C string literal would stop.
std::string Hex(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes)
    s += static_cast<char>(b);
  return s;
}

// Literal bytes only: incompressible, so the stream is longer than one input block.
Bytes RandomLiterals(int count, Bytes& plain) {
  // The fixed seed gives the same bytes on every run, so the block counts and failure points the
  // tests rely on do not move.
  std::mt19937 random(1);
  StreamBuilder b;
  plain.clear();
  for (int i = 0; i < count; ++i) {
    const auto byte = static_cast<std::uint8_t>(random());
    plain.push_back(byte);
    b.Literal(byte);
  }
  return b.Finish();
}

class CompressIo : public ::testing::Test {
 protected:
  void SetUp() override {
    fakefiles::Reset();
    failSize = 0;
    compress::InFileName = "in";
    compress::OutFileName = "out";
  }
  // The replaced operator serves the whole program, so a size left armed could fail a request in a
  // later test.
  void TearDown() override { failSize = 0; }

  // Runs DecompressFileCore; answers the error text, or "" on success.
  static std::string Run() {
    try {
      EXPECT_EQ(compress::DecompressFileCore(), 1);
      return "";
    } catch (const std::exception& e) {
      return e.what();
    }
  }

  static std::vector<std::string> Calls(const std::string& prefix) {
    std::vector<std::string> found;
    for (const auto& line : log) {
      // rfind with start position 0 can match only at the beginning, which makes this a
      // starts-with test.
      if (line.rfind(prefix, 0) == 0) found.push_back(line);
    }
    return found;
  }
};

TEST_F(CompressIo, WholeContainersAndTheirFileCalls) {
  files["in"] = Hex({0x21, 0x48, 0x5A, 0x4C, 0x01, 0x00, 0x00, 0x00, 0x00});
  EXPECT_EQ(compress::DecompressFile(), 1);
  EXPECT_EQ(files["out"], "t");
  // Header straight from the handle, then 32768-byte block reads until one comes back empty
  // (the decoder asks one byte past the stream); final flush; input, then output, flushed+closed.
  const std::vector<std::string> expected = {
      "open-read in",     "create out",       "read in 4->4",   "read in 4->4",
      "read in 32768->1", "read in 32768->0", "write out 1->1", "flush in",
      "close in",         "flush out",        "close out"};
  EXPECT_EQ(log, expected);

  files["in"] = Hex({0x21, 0x48, 0x5A, 0x4C, 0x05, 0x00, 0x00, 0x00, 0x8E, 0x00, 0x00});
  EXPECT_EQ(compress::DecompressFile(), 1);
  EXPECT_EQ(files["out"], "     ");

  files["in"] = testsupport::AbcContainerString();
  EXPECT_EQ(compress::DecompressFile(), 1);
  EXPECT_EQ(files["out"], "abcabcabcabc");
}

TEST_F(CompressIo, OutputIsWrittenInWholeBlocksAndAFinalFlush) {
  const struct {
    int length;
    std::vector<std::string> writes;
  } cases[] = {
      {0, {"write out 0->0"}},
      {32768, {"write out 32768->32768"}},
      {32769, {"write out 32768->32768", "write out 1->1"}},
      {100000,
       {"write out 32768->32768", "write out 32768->32768", "write out 32768->32768",
        "write out 1696->1696"}},
  };
  for (const auto& c : cases) {
    fakefiles::Reset();
    files["in"] = Container(c.length, testsupport::SpacesStream(c.length));
    EXPECT_EQ(Run(), "") << c.length;
    EXPECT_EQ(files["out"], std::string(static_cast<std::size_t>(c.length), ' '));
    EXPECT_EQ(Calls("write"), c.writes) << c.length;
  }
}

TEST_F(CompressIo, InputIsReadInBlocksOf32768) {
  Bytes plain;
  const Bytes stream = RandomLiterals(100000, plain);
  // Makes sure that three full blocks really occur; the read indices below depend on it.
  ASSERT_GT(stream.size(), 3u * 32768);
  files["in"] = Container(static_cast<std::int32_t>(plain.size()), stream);
  EXPECT_EQ(Run(), "");
  EXPECT_EQ(files["out"], std::string(plain.begin(), plain.end()));
  const auto reads = Calls("read");
  ASSERT_EQ(reads.size(), 2u + 5u);  // header fields, 3 full blocks, the rest, the empty read
  for (std::size_t i = 2; i < reads.size(); ++i)
    EXPECT_EQ(reads[i].find("read in 32768->"), 0u);
  // Reads 0 and 1 are the header fields and 2 to 4 the full blocks, so index 5 holds what is left
  // of the stream.
  EXPECT_EQ(reads[5], "read in 32768->" + std::to_string(stream.size() - 3 * 32768));
  EXPECT_EQ(reads[6], "read in 32768->0");
}

TEST_F(CompressIo, LengthZeroOrNegativeGivesEmptyOutputWithoutReadingTheStream) {
  for (std::int32_t length : {0, -5}) {
    fakefiles::Reset();
    files["in"] = Container(length, {});
    EXPECT_EQ(compress::DecompressFile(), 1);
    // at() throws if there is no such file, whereas operator[] would add an empty one and hide
    // that the output was never created.
    EXPECT_EQ(files.at("out"), "");
    EXPECT_TRUE(Calls("read in 32768").empty());
  }
}

TEST_F(CompressIo, MissingOrShortStreamStillReachesTheLength) {
  files["in"] = Container(5000, {});
  EXPECT_EQ(compress::DecompressFile(), 1);
  EXPECT_GE(files["out"].size(), 5000u);  // zero bits decode to items; the last may run over
  EXPECT_LE(files["out"].size(), 5000u + 59);
  EXPECT_EQ(files["out"][0], 't');

  // Bytes behind the stream change nothing.
  files["in"] = testsupport::AbcContainerString() + "\xFF\x13\x77";
  EXPECT_EQ(compress::DecompressFile(), 1);
  EXPECT_EQ(files["out"], "abcabcabcabc");
}

// Each row of the failure table: the text, and whether an output file exists afterwards. An
// output file "out" exists beforehand with the content "old".
TEST_F(CompressIo, FailureTable) {
  Bytes plain;
  const std::string big = Container(100000, RandomLiterals(100000, plain));
  const struct Row {
    const char* name;
    std::string input;  // "-" for no input file
    // Reads count from 1: the magic, the length, then the blocks, so 3 is the first block and 5
    // the third. -1 means that no read fails.
    int failingRead;
    // Bytes the output can take, or -1 for no limit. At 40000 the first block of 32768 fits and
    // the second falls short; at 98304 three blocks fit and only the final flush of 1696 fails.
    long writeCapacity;
    std::size_t failAllocation;
    int failNthAllocation;
    std::string text;
    // The old output survives only failures that come before it is created: getting the two
    // buffers and opening the input. From then on a failure deletes it.
    const char* outputAfter;  // "old", "gone"
  } rows[] = {
      {"first buffer", "!HZL", -1, -1, compress::BufferSize, 1,
       "Lzrw1 : no memory for I/O Buffers !!", "old"},
      {"second buffer", "!HZL", -1, -1, compress::BufferSize, 2,
       "Lzrw1 : no memory for I/O Buffers !!", "old"},
      {"missing input", "-", -1, -1, 0, 0, "Lzrw1 : Inputfile in not found !", "old"},
      {"empty input", "", -1, -1, 0, 0, "Lzrw1 : ERROR READING FROM in !", "gone"},
      {"3 bytes", "!HZ", -1, -1, 0, 0, "Lzrw1 : ERROR READING FROM in !", "gone"},
      {"magic only", "!HZL", -1, -1, 0, 0, "Lzrw1 : ERROR READING FROM in !", "gone"},
      {"7 bytes", "!HZL\x05\x00\x00", -1, -1, 0, 0, "Lzrw1 : ERROR READING FROM in !", "gone"},
      {"failed magic read", big, 1, -1, 0, 0, "Lzrw1 : ERROR READING FROM in !", "gone"},
      {"failed length read", big, 2, -1, 0, 0, "Lzrw1 : ERROR READING FROM in !", "gone"},
      {"plain text", "Hello, world", -1, -1, 0, 0, "Lzrw1 : in : NOT A COMPRESSED FILE !", "gone"},
      {"first block read", big, 3, -1, 0, 0, "Lzrw1/LZH : READ ERROR ON in !", "gone"},
      {"later block read", big, 5, -1, 0, 0, "Lzrw1/LZH : READ ERROR ON in !", "gone"},
      {"disk full", big, -1, 40000, 0, 0, "Lzrw1 : ERROR WRITING TO out !", "gone"},
      {"disk full at the final flush", big, -1, 98304, 0, 0, "Lzrw1 : ERROR WRITING TO out !",
       "gone"},
      {"decoder window", big, -1, -1, lzh::WindowSize, 1,
       "LZH : Cannot get memory for dictionary tables", "gone"},
      {"decoder tree", big, -1, -1, lzh::ChildSize * 2, 1,
       "LZH : Cannot get memory for dictionary tables", "gone"},
  };
  for (const Row& row : rows) {
    fakefiles::Reset();
    if (row.input != "-") files["in"] = row.input;
    files["out"] = "old";
    fakefiles::failingRead = row.failingRead;
    fakefiles::writeCapacity = row.writeCapacity;
    failSize = row.failAllocation;
    failNth = row.failNthAllocation;
    // The count carries on from the row before, so without this a later row's failing request
    // would never be reached or the wrong one would fail.
    seenOfSize = 0;
    EXPECT_EQ(Run(), row.text) << row.name;
    // Disarmed before the checks, which may allocate themselves.
    failSize = 0;
    if (std::string(row.outputAfter) == "old") {
      // Counted first, since the operator[] in the next check would add a missing entry.
      EXPECT_EQ(files.count("out"), 1u) << row.name;
      EXPECT_EQ(files["out"], "old") << row.name;
    } else {
      EXPECT_EQ(files.count("out"), 0u) << row.name;
    }
    // For the row without an input, the lookup would create the file it says is missing.
    if (row.input != "-") {
      EXPECT_EQ(files["in"], row.input) << row.name;
    }
    EXPECT_EQ(fakefiles::OpenCount(), 0) << row.name;  // whatever happened, nothing is left open
    EXPECT_EQ(compress::InBuf, nullptr) << row.name;
    EXPECT_EQ(compress::OutBuf, nullptr) << row.name;
    fakefiles::failingRead = -1;
    fakefiles::writeCapacity = -1;
  }
}

TEST_F(CompressIo, HalfWrittenOutputIsClosedUnflushedThenDeleted) {
  Bytes plain;
  files["in"] = Container(100000, RandomLiterals(100000, plain));
  fakefiles::writeCapacity = 40000;
  EXPECT_EQ(compress::DecompressFile(), -1);
  const std::vector<std::string> tail(log.end() - 4, log.end());
  // On success the input is closed first and the output is flushed; here the output goes first,
  // without a flush. It is closed before it is deleted.
  EXPECT_EQ(tail, (std::vector<std::string>{"close out", "delete out", "flush in", "close in"}));
}

TEST_F(CompressIo, OutputNamingTheInputFailsAndLeavesItIntact) {
  files["in"] = Hex({0x21, 0x48, 0x5A, 0x4C, 0x01, 0x00, 0x00, 0x00, 0x00});
  compress::OutFileName = "in";
  EXPECT_EQ(Run(), "Lzrw1 : Outputfile in can not be opened !");
  // Eight header bytes and one of stream; had the file been created anew as output, it would have
  // been emptied.
  EXPECT_EQ(files["in"].size(), 9u);
}

TEST_F(CompressIo, ACallAfterAFailedCallStartsClean) {
  Bytes plain;
  files["in"] = Container(100000, RandomLiterals(100000, plain));
  // The first block fits and the second fails, so the call stops with positions and buffers in
  // mid-use.
  fakefiles::writeCapacity = 40000;
  EXPECT_EQ(compress::DecompressFile(), -1);
  fakefiles::writeCapacity = -1;
  EXPECT_EQ(compress::DecompressFile(), 1);
  // The buffer positions are globals of the unit; one carried over from the failed call would
  // shift or drop bytes here.
  EXPECT_EQ(files["out"], std::string(plain.begin(), plain.end()));
}

}  // namespace
