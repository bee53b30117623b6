// The tests' plain decoder (the fuzz targets' reference): the format's worked examples, and the
// library's decoder held against it over built streams and garbage, byte for byte and request for
// request.
#include "tests/support/plain_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "decompress/lzh.h"
#include "decompress/lzh_decoder.h"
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

// The fast loop of the library's decoder (the one that counts with the decode table and along
// the known way) over a stream in memory, with a window of its own: what it makes of the stream,
// and how many bytes it asked for, past the end too (the tests above hold the library's
// callback loop against the plain decoder; this one holds the loop the buffered decodes run).
struct MemorySource {
  static constexpr bool Buffered = true;
  const std::uint8_t* bytes;
  std::size_t size;
  std::size_t position = 0;  // counts on past the end: each request there reads as the byte 0

  std::uint8_t Fetch() {
    const std::uint8_t byte = position < size ? bytes[position] : 0;
    ++position;
    return byte;
  }
  std::size_t Ready() const { return position < size ? size - position : 0; }
  const std::uint8_t* Next() const { return bytes + position; }
  void Skip(std::ptrdiff_t n) {
    position = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(position) + n);
  }
};

struct MemorySink {
  static constexpr unsigned Size = 4 * lzh::WindowSize;
  static constexpr unsigned Start = 0;
  static constexpr unsigned Slack = 16;
  std::vector<std::uint8_t> window = std::vector<std::uint8_t>(Size + Slack);
  Bytes output;

  std::uint8_t* Window() { return window.data(); }
  void Wrap() {
    output.insert(output.end(), window.begin(), window.begin() + std::ptrdiff_t{Size});
  }
  static void Emit(const std::uint8_t*, unsigned) {}
  void Finish(unsigned position) {
    output.insert(output.end(), window.begin(),
                  window.begin() + static_cast<std::ptrdiff_t>(position));
  }
};

void ExpectFastLoopAsPlain(std::int32_t length, const Bytes& stream, const std::string& what) {
  MemorySource source{stream.data(), stream.size()};
  MemorySink sink;
  lzh::DecodeStream(length, source, sink);
  const PlainDecoded d = Plain(length, stream);
  ASSERT_EQ(sink.output.size(), d.output.size()) << what;
  EXPECT_TRUE(sink.output == d.output) << what;
  // Where the decode ends inside the fast loop, the bit input keeps only the bits of the byte it
  // is in, so it may have asked for one byte fewer than the plain reader, which keeps 9 to 16.
  EXPECT_LE(source.position, d.requested) << what;
  EXPECT_LE(d.requested - source.position, 1u) << what;
}

// Garbage that drives the adaptive tree into unusual shapes, decoded by the fast loop: long runs
// of equal frequencies (every leaf counted alike, so that the partner of an exchange lies tens or
// hundreds of nodes on, near the root too, where the run meets the sentinel), a leaf pounded up to
// the root and then all alike again, and the rebuilds that halve such runs into new ones.
TEST(PlainDecoder, TheFastLoopAgreesOnUnusualTrees) {
  struct Case {
    std::string what;
    StreamBuilder items;
  };
  std::vector<Case> cases;
  {
    // Every symbol in turn: all leaves equal after each round, runs as long as the tree.
    Case c{"every symbol in turn", {}};
    for (int i = 0; c.items.Output().size() < 300000; ++i) {
      const int symbol = i % lzh::SymbolCount;
      if (symbol < lzh::LiteralCount)
        c.items.Literal(static_cast<std::uint8_t>(symbol));
      else
        c.items.Match(symbol - lzh::MatchSymbolBias, (i * 53) % lzh::WindowSize);
    }
    cases.push_back(std::move(c));
  }
  for (const int width : {17, 33, 100, 256}) {
    // The first `width` bytes in turn, in rounds, with one byte pounded between rounds: runs of
    // width equal leaves beside a subtree that keeps climbing.
    Case c{"rounds of " + std::to_string(width) + " bytes", {}};
    for (int round = 0; c.items.Output().size() < 120000; ++round) {
      for (int b = 0; b < width; ++b)
        c.items.Literal(static_cast<std::uint8_t>((b * 7 + round) % width));
      for (int k = 0; k < round % 40; ++k)
        c.items.Literal(static_cast<std::uint8_t>(width));
    }
    cases.push_back(std::move(c));
  }
  {
    // Phases: one byte alone until it stands next to the root, then every byte alike.
    Case c{"one byte, then all", {}};
    std::mt19937 random(7);
    for (int phase = 0; c.items.Output().size() < 200000; ++phase) {
      for (int k = 0; k < 3000; ++k)
        c.items.Literal(static_cast<std::uint8_t>(phase));
      for (int k = 0; k < 6000; ++k)
        c.items.Literal(static_cast<std::uint8_t>(random()));
    }
    cases.push_back(std::move(c));
  }
  for (const Case& c : cases) {
    const Bytes stream = c.items.Finish();
    const auto length = static_cast<std::int32_t>(c.items.Output().size());
    EXPECT_GE(Plain(length, stream).rebuilds, 1) << c.what;
    ExpectFastLoopAsPlain(length, stream, c.what);
    // Cut in the middle: the rest decodes from zero bits, past the end of the input.
    ExpectFastLoopAsPlain(
        length,
        Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(stream.size() / 2)),
        c.what + ", cut in half");
  }
  // Random bytes, and bytes of one value (every code the last child, or the first, at each node).
  std::mt19937 random(2028);
  Bytes noise(200000);
  for (auto& byte : noise)
    byte = static_cast<std::uint8_t>(random());
  for (const std::int32_t length : {1000, 100000, 400000})
    ExpectFastLoopAsPlain(length, noise, "random bytes, " + std::to_string(length));
  ExpectFastLoopAsPlain(300000, Bytes(60000, 0xFF), "all bits 1");
  ExpectFastLoopAsPlain(300000, Bytes(60000, 0x00), "all bits 0");
  ExpectFastLoopAsPlain(300000, Bytes(60000, 0xAA), "bits 1 and 0 in turn");
}

}  // namespace
