// The bit input, the adaptive model and the stream decoder, through their own routines.
#include "decompress/lzh.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

#include "tests/support/golden.h"
#include "tests/support/lzh_stream.h"

namespace {

using testsupport::Bytes;
using testsupport::CodeOf;
using testsupport::Sink;
using testsupport::Source;
using testsupport::StreamBuilder;

// Holds lzh's work areas with a fresh model and an empty bit input for one test.
class Model : public ::testing::Test {
 protected:
  void SetUp() override {
    lzh::AllocTables();
    lzh::InitTree();
  }
  void TearDown() override { lzh::FreeTables(); }
};

// Checks the invariants the model keeps after every update and rebuild.
void ExpectModelInvariants() {
  std::uint32_t leafTotal = 0;
  for (int n = 0; n < lzh::NodeCount; ++n) {
    ASSERT_LE(lzh::Freq[n], lzh::Freq[n + 1]) << "order broken at node " << n;
    const unsigned c = lzh::Child[n];
    if (c >= lzh::NodeCount) {
      ASSERT_GE(lzh::Freq[n], 1);
      ASSERT_EQ(lzh::Parent[c], n);
      leafTotal += lzh::Freq[n];
    } else {
      ASSERT_EQ(c % 2, 0u);
      ASSERT_EQ(lzh::Freq[n], lzh::Freq[c] + lzh::Freq[c + 1]) << "sum broken at node " << n;
      ASSERT_EQ(lzh::Parent[c], n);
      ASSERT_EQ(lzh::Parent[c + 1], n);
    }
  }
  EXPECT_EQ(lzh::Freq[lzh::RootNode], leafTotal);
  EXPECT_LE(leafTotal, lzh::RebuildLimit);
  EXPECT_EQ(lzh::Freq[lzh::NodeCount], 0xFFFF);
  EXPECT_EQ(lzh::Parent[lzh::RootNode], 0);
}

// --- Bit input ----------------------------------------------------------------------------------

TEST_F(Model, ReadBitTakesBitsMostSignificantFirstAndReadsAheadOneByte) {
  Source::Set({0xA5, 0x0F});
  const int expected[16] = {1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 1, 1, 1};
  for (int call = 1; call <= 18; ++call) {
    const int before = Source::requests;
    const int bit = lzh::ReadBit(Source::Read);
    EXPECT_EQ(bit, call <= 16 ? expected[call - 1] : 0) << "call " << call;
    // Two requests to fill an empty window, then one each time it falls to 8 bits.
    const int asked = call == 1 ? 2 : (call == 9 || call == 17) ? 1 : 0;
    EXPECT_EQ(Source::requests - before, asked) << "call " << call;
  }
}

TEST_F(Model, ReadersShareOneWindow) {
  Source::Set({0xA5, 0x0F});
  EXPECT_EQ(lzh::ReadBit(Source::Read), 1);
  EXPECT_EQ(lzh::Read8Bits(Source::Read), 0x4A);
  EXPECT_EQ(lzh::Read8Bits(Source::Read), 0x1E);  // its last bit is a zero from past the end
  EXPECT_EQ(Source::requests, 3);
  EXPECT_EQ(lzh::BitCount, 7);
}

TEST_F(Model, Read8BitsAlone) {
  Source::Set({0x12, 0x34, 0x56});
  const struct { int value, requests; } steps[] = {{0x12, 2}, {0x34, 1}, {0x56, 1}, {0x00, 1}};
  for (const auto& step : steps) {
    const int before = Source::requests;
    EXPECT_EQ(lzh::Read8Bits(Source::Read), step.value);
    EXPECT_EQ(Source::requests - before, step.requests);
  }
}

TEST_F(Model, ShortDeliveryReadsAsZeroByte) {
  // A source that claims 2 bytes for a one-byte request delivers nothing the bit input takes.
  struct Odd {
    static void Read(std::uint8_t* Dest, std::uint16_t, std::uint16_t& Got) {
      Dest[0] = 0xFF;
      Got = 2;
    }
  };
  EXPECT_EQ(lzh::Read8Bits(Odd::Read), 0);
}

// --- Model ------------------------------------------------------------------------------------

TEST_F(Model, InitialTreeGivesConsecutiveCodes) {
  EXPECT_EQ(lzh::Freq[lzh::RootNode], 314);
  EXPECT_EQ(lzh::Child[lzh::RootNode], 624);
  EXPECT_EQ(lzh::Freq[624], 128);
  EXPECT_EQ(lzh::Freq[625], 186);
  ExpectModelInvariants();
  EXPECT_EQ(CodeOf(116), "00000000");
  EXPECT_EQ(CodeOf(313), "11000101");
  EXPECT_EQ(CodeOf(0), "110001100");
  EXPECT_EQ(CodeOf(115), "111111111");
  // Symbols 116..313 have the 8-bit codes 0..197, symbols 0..115 the 9-bit codes 396..511.
  for (int s = 0; s < lzh::SymbolCount; ++s) {
    const std::string code = CodeOf(s);
    const unsigned long value = std::stoul(code, nullptr, 2);
    if (s >= 116) {
      EXPECT_EQ(code.size(), 8u);
      EXPECT_EQ(value, static_cast<unsigned long>(s - 116));
    } else {
      EXPECT_EQ(code.size(), 9u);
      EXPECT_EQ(value, static_cast<unsigned long>(396 + s));
    }
  }
}

TEST_F(Model, DecodesFromFreshTree) {
  Source::Set({0x00});
  EXPECT_EQ(lzh::DecodeSymbol(Source::Read), 116);
}

TEST_F(Model, DecodesNineBitCode) {
  Source::Set({0xC6, 0x00});
  EXPECT_EQ(lzh::DecodeSymbol(Source::Read), 0);
}

TEST_F(Model, AdaptsAsItCounts) {
  Source::Set({0xE6, 0xE2, 0xE1});
  // Read as 111001101, 11000101 and 1100001 while the tree adapts.
  EXPECT_EQ(lzh::DecodeSymbol(Source::Read), 65);
  EXPECT_EQ(lzh::DecodeSymbol(Source::Read), 65);
  EXPECT_EQ(lzh::DecodeSymbol(Source::Read), 65);
  EXPECT_EQ(CodeOf(65), "1100010");
  EXPECT_EQ(Source::requests, 4);
  ExpectModelInvariants();
}

TEST_F(Model, ExchangePartnerIsLastNodeOfTheRun) {
  std::vector<std::string> before;
  for (int s = 0; s < lzh::SymbolCount; ++s)
    before.push_back(CodeOf(s));
  lzh::UpdateTree(0);
  EXPECT_EQ(CodeOf(0), "11000101");
  EXPECT_EQ(CodeOf(313), "110001100");
  for (int s = 1; s < 313; ++s)
    EXPECT_EQ(CodeOf(s), before[static_cast<std::size_t>(s)]) << s;
  ExpectModelInvariants();
}

TEST_F(Model, RebuildsOnTheCountAfterRootReachesLimit) {
  for (int i = 0; i < 32454; ++i)
    lzh::UpdateTree(32);
  EXPECT_EQ(lzh::Freq[lzh::RootNode], 0x8000);
  EXPECT_EQ(CodeOf(32), "1");
  ExpectModelInvariants();

  lzh::UpdateTree(32);  // rebuilds first: 32 goes to 16228, the root to 16541, then counts
  EXPECT_EQ(lzh::Freq[lzh::RootNode], 16542);
  EXPECT_EQ(lzh::Freq[lzh::Parent[32 + lzh::NodeCount]], 16229);
  ExpectModelInvariants();
  EXPECT_EQ(CodeOf(32), "1");
  for (int s = 0; s < lzh::SymbolCount; ++s) {
    if (s == 32) continue;
    const std::size_t expected = (s >= 114 && s <= 312) ? 9 : 10;
    EXPECT_EQ(CodeOf(s).size(), expected) << "symbol " << s;
  }
  EXPECT_EQ(CodeOf(0), "0110001110");
  EXPECT_EQ(CodeOf(312), "011000110");
  EXPECT_EQ(CodeOf(313), "0110101110");
}

TEST_F(Model, DecodingTheCodesGivesTheSymbolsThroughRebuilds) {
  // Long runs of few symbols force rebuilds; random symbols between them keep the tree mixed.
  std::mt19937 random(7);
  std::vector<int> symbols;
  for (int i = 0; i < 70000; ++i) {
    symbols.push_back(i % 3 == 0 ? static_cast<int>(random() % lzh::SymbolCount)
                                 : static_cast<int>(random() % 5));
  }
  testsupport::BitWriter bits;
  for (int s : symbols) {
    bits.PutString(CodeOf(s));
    lzh::UpdateTree(s);
  }
  ExpectModelInvariants();
  lzh::InitTree();
  Source::Set(bits.Finish());
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    ASSERT_EQ(lzh::DecodeSymbol(Source::Read), symbols[i]) << "item " << i;
  }
  ExpectModelInvariants();
}

// --- Distance code ---------------------------------------------------------------------------

TEST(DistanceCode, TablesFollowTheCanonicalRows) {
  // Row by row: values, code length; within a row the codes ascend with the value.
  const struct {
    int first, last, length;
  } rows[] = {{0, 0, 3}, {1, 3, 4}, {4, 11, 5}, {12, 23, 6}, {24, 47, 7}, {48, 63, 8}};
  unsigned index = 0;
  for (const auto& row : rows) {
    for (int value = row.first; value <= row.last; ++value) {
      for (int k = 0; k < (1 << (8 - row.length)); ++k, ++index) {
        ASSERT_EQ(lzh::OffsetHigh[index], value) << index;
        ASSERT_EQ(lzh::OffsetCodeLen[index], row.length) << index;
      }
    }
  }
  EXPECT_EQ(index, 256u);
}

TEST_F(Model, DecodeOffsetWorkedExample) {
  Source::Set({0x55, 0x80});  // 01010101 100: prefix 01010, lower bits 101100
  EXPECT_EQ(lzh::DecodeOffset(Source::Read), 300);
}

TEST_F(Model, DecodeOffsetRoundTripsEveryField) {
  testsupport::BitWriter bits;
  for (int d = 0; d < 4096; ++d)
    bits.PutString(testsupport::OffsetCode(d));
  Source::Set(bits.Finish());
  for (int d = 0; d < 4096; ++d)
    ASSERT_EQ(lzh::DecodeOffset(Source::Read), d);
}

// --- Stream decoder ---------------------------------------------------------------------------

Bytes Decode(std::int32_t length, Bytes stream) {
  Source::Set(std::move(stream));
  Sink::Reset();
  lzh::LzhDecode(length, Source::Read, Sink::Write);
  return Sink::data;
}

Bytes Text(const std::string& s) {
  return {s.begin(), s.end()};
}

TEST(LzhDecode, NothingForZeroOrNegativeLength) {
  for (std::int32_t length : {0, -1, INT_MIN}) {
    EXPECT_TRUE(Decode(length, {0xFF, 0xFF}).empty());
    EXPECT_EQ(Source::requests, 0);
    EXPECT_EQ(Sink::calls, 0);
    EXPECT_EQ(lzh::RingBuf, nullptr);  // obtained and released all the same
  }
}

TEST(LzhDecode, WindowCases) {
  struct Case {
    const char* name;
    std::int32_t length;
    Bytes stream;
    Bytes expected;
  };
  std::vector<Case> cases;
  cases.push_back({"match at start copies the initial spaces", 5,
                   StreamBuilder().Match(5, 0).Finish(), Text("     ")});
  cases.push_back({"D=0 after a literal repeats it", 5,
                   StreamBuilder().Literal('x').Match(4, 0).Finish(), Text("xxxxx")});
  cases.push_back({"D=1 after two literals alternates", 7,
                   StreamBuilder().Literal('x').Literal('y').Match(5, 1).Finish(),
                   Text("xyxyxyx")});
  cases.push_back({"a match crossing the length is produced whole", 1,
                   StreamBuilder().Match(60, 0).Finish(), Bytes(60, ' ')});
  cases.push_back({"a match that starts in the spaces runs into new bytes", 6,
                   StreamBuilder().Literal('a').Literal('b').Match(4, 3).Finish(), Text("ab  ab")});
  {
    // The 61st byte lands at position 0 over the first space: a match reading positions
    // 4095, 0, 1 then gives byte 60, byte 61 and byte 60 again (just stored at position 1).
    StreamBuilder b;
    Bytes expected;
    for (int i = 0; i < 61; ++i) {
      b.Literal(static_cast<std::uint8_t>('A' + i % 50));
      expected.push_back(static_cast<std::uint8_t>('A' + i % 50));
    }
    b.Match(3, 1);
    expected.push_back(expected[59]);
    expected.push_back(expected[60]);
    expected.push_back(expected[59]);
    cases.push_back({"the window wraps after 4095", 64, b.Finish(), expected});
  }
  {
    // D=4095 reads the byte stored 4096 positions earlier, just before it is overwritten.
    StreamBuilder b;
    Bytes expected;
    for (int i = 0; i < 4096; ++i) {
      const auto byte = static_cast<std::uint8_t>((i * 7) % 251);
      b.Literal(byte);
      expected.push_back(byte);
    }
    b.Match(10, 4095);
    for (int i = 0; i < 10; ++i)
      expected.push_back(expected[static_cast<std::size_t>(i)]);
    cases.push_back({"D=4095 reads the byte about to be overwritten", 4106, b.Finish(), expected});
  }
  for (const Case& c : cases) {
    EXPECT_EQ(Decode(c.length, c.stream), c.expected) << c.name;
    EXPECT_EQ(Sink::otherCounts, 0) << c.name;  // one byte per call
    // A well-formed stream ends after exactly one request past its last byte.
    EXPECT_EQ(Source::requests, static_cast<int>(c.stream.size()) + 1) << c.name;
  }
}

TEST(LzhDecode, UnwrittenWindowTailStartsAsZeros) {
  // Not produced by a well-formed stream, but defined: position 4036 before it is written.
  const Bytes stream = StreamBuilder().Match(3, 4095).Finish();
  EXPECT_EQ(Decode(3, stream), Bytes({0, 0, 0}));
}

TEST(LzhDecode, InputThatEndsEarlyDecodesFromZeroBits) {
  const Bytes out = Decode(1000, {});
  ASSERT_GE(out.size(), 1000u);
  EXPECT_LE(out.size(), 1000u + 59);
  EXPECT_EQ(out[0], 't');            // the all-zero code of a fresh tree is symbol 116
  EXPECT_EQ(Decode(1000, {}), out);  // and every decode starts afresh
}

TEST(LzhDecode, ContainerStreams) {
  EXPECT_EQ(Decode(1, {0x00}), Text("t"));
  EXPECT_EQ(Source::requests, 2);
  EXPECT_EQ(Decode(5, {0x8E, 0x00, 0x00}), Text("     "));
  EXPECT_EQ(Decode(12, testsupport::AbcStream()), Text("abcabcabcabc"));
  EXPECT_EQ(Source::requests, 7);
}

TEST(LzhDecode, CallbackErrorsPassThroughAndTablesAreReleased) {
  struct Failing {
    static void Read(std::uint8_t*, std::uint16_t, std::uint16_t&) {
      throw platform::Exception("source failed");
    }
  };
  try {
    lzh::LzhDecode(10, Failing::Read, Sink::Write);
    FAIL() << "no error";
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.Message(), "source failed");
  }
  EXPECT_EQ(lzh::RingBuf, nullptr);
  EXPECT_EQ(lzh::Freq, nullptr);
}

}  // namespace
