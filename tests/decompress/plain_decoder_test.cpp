// The tests' plain decoder (the fuzz targets' reference): the format's worked examples, and the
// library's decoder held against it over built streams and garbage, byte for byte and request for
// request.
#include "tests/support/plain_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "decompress/lzh.h"
#include "tests/support/golden.h"
#include "tests/support/lzh_stream.h"

namespace {

using testsupport::Bytes;
using testsupport::PlainDecode;
using testsupport::PlainDecoded;
using testsupport::Sink;
using testsupport::Source;
using testsupport::StreamBuilder;

PlainDecoded Plain(std::int32_t length, const Bytes& stream) {
  return PlainDecode(length, stream.data(), stream.size());
}

TEST(PlainDecoder, WorkedExamples) {
  struct Case {
    const char* what;
    std::int32_t length;
    Bytes stream;
    std::string output;
  };
  const Case cases[] = {
      {"one literal", 1, {0x00}, "t"},
      {"a match into its own output", 5, {0x8E, 0x00, 0x00}, "     "},
      {"literals, then a match of 9 at distance field 2", 12, testsupport::AbcStream(),
       "abcabcabcabc"},
      {"one symbol three times as the tree adapts", 3, {0xE6, 0xE2, 0xE1}, "AAA"},
  };
  for (const Case& c : cases) {
    const PlainDecoded d = Plain(c.length, c.stream);
    EXPECT_EQ(std::string(d.output.begin(), d.output.end()), c.output) << c.what;
    // Whole streams: the reader asks for one byte beyond the last as it takes the last bits.
    EXPECT_EQ(d.requested, c.stream.size() + 1) << c.what;
  }
}

TEST(PlainDecoder, NothingForZeroOrNegativeLength) {
  for (std::int32_t length : {0, -1, INT32_MIN}) {
    const PlainDecoded d = Plain(length, {0xFF, 0xFF});
    EXPECT_TRUE(d.output.empty());
    EXPECT_EQ(d.requested, 0u);
    EXPECT_EQ(d.symbols, 0);
  }
}

// The library's decoder over its callbacks on the same stream: the same bytes, the same requests.
void ExpectSameAsLibrary(std::int32_t length, const Bytes& stream, const char* what) {
  Source::Set(stream);
  Sink::Reset();
  lzh::LzhDecode(length, Source::Read, Sink::Write);
  const PlainDecoded d = Plain(length, stream);
  EXPECT_EQ(d.output, Sink::data) << what;
  EXPECT_EQ(d.requested, static_cast<std::size_t>(Source::requests)) << what;
}

TEST(PlainDecoder, AgreesWithTheLibraryThroughRebuildsAndEqualCounts) {
  // 200 symbols in turn: long runs of equal frequencies, each rebuild halving them alike.
  StreamBuilder equal;
  for (int i = 0; i < 40000; ++i)
    equal.Literal(static_cast<std::uint8_t>(20 + i % 200));
  // Every symbol in turn, matches of every length and many distance fields among them.
  StreamBuilder every;
  for (int i = 0; every.Output().size() < 400000; ++i) {
    const int symbol = i % lzh::SymbolCount;
    if (symbol < lzh::LiteralCount) {
      every.Literal(static_cast<std::uint8_t>(symbol));
    } else {
      every.Match(symbol - lzh::MatchSymbolBias, (i * 37) % lzh::WindowSize);
    }
  }
  for (const StreamBuilder* b : {&equal, &every}) {
    const Bytes stream = b->Finish();
    const auto length = static_cast<std::int32_t>(b->Output().size());
    const PlainDecoded d = Plain(length, stream);
    EXPECT_EQ(d.output, b->Output());
    EXPECT_EQ(d.requested, stream.size() + 1);
    EXPECT_GE(d.rebuilds, 1);
    ExpectSameAsLibrary(length, stream, "built stream");
  }
}

TEST(PlainDecoder, AgreesWithTheLibraryOnGarbage) {
  std::mt19937 random(2027);
  for (const std::size_t size : {1u, 7u, 100u, 5000u, 40000u}) {
    Bytes stream(size);
    for (auto& byte : stream)
      byte = static_cast<std::uint8_t>(random());
    // Far past the stream, too: the rest decodes from zero bits.
    for (const std::int32_t length : {1, 1000, 70000, 300000})
      ExpectSameAsLibrary(length, stream, "random bytes");
  }
  // Zero bits alone: the first child at every node, wherever the counts move the leaves.
  ExpectSameAsLibrary(200000, {}, "no stream at all");
}

}  // namespace
