// The encoder against the real decoder: exact round trips, well-formed streams, the containers of
// the format's own examples, and the container around the stream.
#include "encode/encode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "decompress/compress.h"
#include "decompress/lzh.h"
#include "encode/input_window.h"
#include "encode/match_finder.h"
#include "encode/match_stream.h"
#include "tests/support/golden.h"
#include "tests/support/lzh_stream.h"
#include "tests/support/sample_inputs.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::Bytes;
using testsupport::Sink;
using testsupport::Source;

// --- Inputs: tests/support/sample_inputs.h -----------------------------------------------------
using testsupport::InputCase;
using testsupport::kFixedInputs;
using testsupport::Mixture;
using testsupport::Periodic;
using testsupport::Random;
using testsupport::Repeat;
using testsupport::Text;

// Every level, and corners of the options that the levels do not reach.
std::vector<encode::Options> AllOptions() {
  std::vector<encode::Options> all;
  for (int level = encode::MinLevel; level <= encode::MaxLevel; ++level)
    all.push_back(encode::LevelOptions(level));
  using encode::Parser, encode::Search;
  all.push_back({.parser = Parser::Greedy, .search = Search::Chains, .max_chain = 4096});
  all.push_back({.parser = Parser::Greedy, .search = Search::Tree, .max_chain = 64});
  all.push_back(
      {.parser = Parser::Lazy, .search = Search::Chains, .max_chain = 1, .nice_length = 3});
  all.push_back(
      {.parser = Parser::Lazy, .search = Search::Tree, .max_chain = 16, .nice_length = 24});
  all.push_back({.parser = Parser::Optimal,
                 .search = Search::Chains,
                 .max_chain = 1,
                 .nice_length = 3,
                 .block_size = 64});
  all.push_back({.parser = Parser::Optimal,
                 .search = Search::Tree,
                 .max_chain = 2,
                 .nice_length = 3,
                 .block_size = 64});
  all.push_back(
      {.parser = Parser::Optimal, .search = Search::Tree, .max_chain = 8, .block_size = 100});
  return all;
}

std::string Describe(const encode::Options& o) {
  return "parser " + std::to_string(static_cast<int>(o.parser)) + " search " +
         std::to_string(static_cast<int>(o.search)) + " depth " + std::to_string(o.max_chain) +
         " nice " + std::to_string(o.nice_length) + " block " + std::to_string(o.block_size);
}

// --- Checks -----------------------------------------------------------------------------------

// Walks the stream's items with lzh's own routines and checks that it is well-formed: every
// match is 3..60 bytes, reads only window positions written before (the initial spaces or
// produced bytes), none crosses the length, the items end exactly at the length, and the stream
// ends where the decoder's last bit lies (one request past its end, nothing left unused). Answers
// how many matches reach further back than the initial spaces could (distance field above 4035).
std::size_t ExpectWellFormed(const Bytes& stream, std::size_t length) {
  Source::Set(stream);
  lzh::AllocTables();
  lzh::InitTree();
  std::array<bool, lzh::WindowSize> written{};
  for (int i = 0; i < lzh::InitialSpaces; ++i)
    written[static_cast<std::size_t>(i)] = true;
  unsigned r = lzh::InitialSpaces;
  std::size_t count = 0;
  std::size_t badReads = 0, badLengths = 0, crossings = 0, farDistances = 0;
  while (count < length) {
    const int symbol = lzh::DecodeSymbol(Source::Read);
    if (symbol < lzh::LiteralCount) {
      written[r] = true;
      r = (r + 1) & lzh::WindowMask;
      ++count;
      continue;
    }
    const int n = symbol - lzh::MatchSymbolBias;
    if (n < lzh::MinMatch || n > lzh::MaxMatch) ++badLengths;
    if (count + static_cast<std::size_t>(n) > length) ++crossings;
    const unsigned d = lzh::DecodeOffset(Source::Read);
    if (d > static_cast<unsigned>(lzh::InitialSpaces - 1)) ++farDistances;
    unsigned from = (r - d - 1) & lzh::WindowMask;
    for (int k = 0; k < n; ++k) {
      if (!written[from]) ++badReads;
      written[r] = true;
      r = (r + 1) & lzh::WindowMask;
      from = (from + 1) & lzh::WindowMask;
      ++count;
    }
  }
  lzh::FreeTables();
  EXPECT_EQ(badReads, 0u) << "reads of unwritten window positions";
  EXPECT_EQ(badLengths, 0u);
  EXPECT_EQ(crossings, 0u) << "matches that cross the length";
  EXPECT_EQ(count, length);
  EXPECT_EQ(Source::position, stream.size()) << "the stream has bytes the decoder never reads";
  EXPECT_EQ(static_cast<std::size_t>(Source::requests), stream.empty() ? 0 : stream.size() + 1);
  return farDistances;
}

Bytes Decode(const Bytes& stream, std::size_t length) {
  Source::Set(stream);
  Sink::Reset();
  lzh::LzhDecode(static_cast<std::int32_t>(length), Source::Read, Sink::Write);
  return Sink::data;
}

// --- Round trips ------------------------------------------------------------------------------
class RoundTrip : public testing::TestWithParam<InputCase> {};

TEST_P(RoundTrip, EveryParserDecodesExactlyFromAWellFormedStream) {
  const Bytes input = GetParam().make();
  for (const encode::Options& options : AllOptions()) {
    SCOPED_TRACE(Describe(options));
    const Bytes stream = encode::EncodeStream(input.data(), input.size(), options);
    const Bytes output = Decode(stream, input.size());
    ASSERT_EQ(output.size(), input.size());
    ASSERT_TRUE(output == input) << "decoded bytes differ";
    ExpectWellFormed(stream, input.size());
  }
}

// The fixed cases, and every period around the window's size: the repeats that reach 4034 to
// 4097 bytes back, across the edge of the initial spaces (4036) and of the window (4096).
std::vector<InputCase> Inputs() {
  std::vector<InputCase> all(std::begin(kFixedInputs), std::end(kFixedInputs));
  for (std::size_t period = 4034; period <= 4097; ++period) {
    all.push_back({"WindowPeriod" + std::to_string(period), [period] {
                     return Periodic(period + 1500, period, static_cast<unsigned>(period));
                   }});
  }
  return all;
}

INSTANTIATE_TEST_SUITE_P(Inputs, RoundTrip, testing::ValuesIn(Inputs()),
                         [](const testing::TestParamInfo<InputCase>& param) {
                           return param.param.name;
                         });

// --- The format's own examples ----------------------------------------------------------------
struct Example {
  std::string text;
  Bytes container;
};

TEST(Examples, EveryLevelWritesTheFormatsExampleContainers) {
  const Example examples[] = {
      {"t", {0x21, 0x48, 0x5A, 0x4C, 0x01, 0x00, 0x00, 0x00, 0x00}},
      {"     ", {0x21, 0x48, 0x5A, 0x4C, 0x05, 0x00, 0x00, 0x00, 0x8E, 0x00, 0x00}},
      {"abcabcabcabc", testsupport::AbcContainer()},
  };
  for (const Example& e : examples) {
    const Bytes input(e.text.begin(), e.text.end());
    for (int level = encode::MinLevel; level <= encode::MaxLevel; ++level) {
      EXPECT_EQ(encode::CompressBuffer(input.data(), input.size(), level), e.container)
          << "\"" << e.text << "\" at level " << level;
    }
  }
}

// --- Distances --------------------------------------------------------------------------------
TEST(Distances, EveryDistanceFieldIsWrittenAsTheDecoderReadsIt) {
  // A period of d + 1 makes the nearest match, and so the encoder's choice, distance field d.
  for (int d : {0, 1, 63, 64, 191, 192, 767, 768, 1535, 1536, 3071, 3072, 4034, 4035}) {
    SCOPED_TRACE(d);
    const auto period = static_cast<std::size_t>(d) + 1;
    const Bytes input = Periodic(period + 200, period, static_cast<unsigned>(d));
    const Bytes unit(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(period));
    const encode::Options options = encode::LevelOptions(encode::DefaultLevel);
    const Bytes stream = encode::EncodeStream(input.data(), input.size(), options);
    EXPECT_EQ(Decode(stream, input.size()), input);
    // The repeat costs a few matches, far less than its 200 literals.
    EXPECT_LT(stream.size(), encode::EncodeStream(unit.data(), unit.size(), options).size() + 16);
  }
}

TEST(Distances, RepeatsReachTheWholeWindowButNoPositionNotYetWritten) {
  // A repeat at distance field 4036..4095 reads, in the first 60 bytes, a window position the
  // decoder has not written yet; once those are written, every field reaches a byte the input
  // holds, and a period of the whole window is coded as matches that reach it.
  for (std::size_t period : {4037u, 4060u, 4095u, 4096u}) {
    const Bytes input = Periodic(period + 3000, period, 3);
    for (const encode::Options& options : AllOptions()) {
      SCOPED_TRACE(Describe(options) + " period " + std::to_string(period));
      EXPECT_GT(
          ExpectWellFormed(encode::EncodeStream(input.data(), input.size(), options), input.size()),
          0u);
    }
  }
}

// --- Compression ------------------------------------------------------------------------------
TEST(Compression, RepeatsShrinkAndRandomBytesGrowByTheLiteralCodesOnly) {
  const Bytes run = Repeat(60000, 'x');
  const Bytes random = Random(60000, 99);
  for (int level = encode::MinLevel; level <= encode::MaxLevel; ++level) {
    SCOPED_TRACE(level);
    // 1000 matches of 60 bytes, each a short code plus a 9-bit distance.
    EXPECT_LT(encode::EncodeStream(run.data(), run.size(), encode::LevelOptions(level)).size(),
              3000u);
    // About 9 bits per literal once the tree has flattened out.
    EXPECT_LT(
        encode::EncodeStream(random.data(), random.size(), encode::LevelOptions(level)).size(),
        60000u * 9 / 8 + 600);
  }
}

TEST(Compression, EachLevelIsAtLeastAsSmallAsTheOneBelow) {
  // A small corpus of text, mixed pieces and near repeats of program-like records.
  std::vector<Bytes> corpus{Text(60000, 21), Mixture(80000)};
  Bytes records;
  std::mt19937 rng(22);
  for (std::uint32_t i = 0; records.size() < 60000; ++i) {
    const std::uint32_t fields[] = {i, i * 7 % 1000,
                                    0x401000u + static_cast<std::uint32_t>(rng() % 64) * 16,
                                    static_cast<std::uint32_t>(rng() % 4)};
    for (const std::uint32_t f : fields)
      for (int b = 0; b < 4; ++b)
        records.push_back(static_cast<std::uint8_t>(f >> (8 * b)));
  }
  corpus.push_back(records);
  std::size_t below = 0;
  std::size_t first = 0;
  for (int level = encode::MinLevel; level <= encode::MaxLevel; ++level) {
    std::size_t total = 0;
    for (const Bytes& input : corpus)
      total += encode::EncodeStream(input.data(), input.size(), encode::LevelOptions(level)).size();
    if (level == encode::MinLevel) first = total;
    if (level > encode::MinLevel) {
      EXPECT_LE(total, below) << "level " << level;
    }
    below = total;
  }
  // And the levels are worth having: the top one is well below the first.
  EXPECT_LT(below, first - first / 20);
}

TEST(Compression, TheDefaultFindsFarRepeatsAmongManyNearCandidates) {
  // 50 lines that differ only in their number, cycled: each line's repeat lies 50 lines back,
  // behind 49 candidates that agree on everything but the number.
  Bytes input;
  for (int i = 0; input.size() < 60000; ++i) {
    const std::string line = "line " + std::to_string(i % 50) + " of the log with some words\n";
    input.insert(input.end(), line.begin(), line.end());
  }
  const auto size = [&](const encode::Options& o) {
    return encode::EncodeStream(input.data(), input.size(), o).size();
  };
  const std::size_t greedy =
      size({.parser = encode::Parser::Greedy, .search = encode::Search::Chains, .max_chain = 4096});
  for (int level = encode::DefaultLevel; level <= encode::MaxLevel; ++level)
    EXPECT_LE(size(encode::LevelOptions(level)), greedy) << "level " << level;
}

// --- Streaming --------------------------------------------------------------------------------
// Hands out its bytes in pieces of odd and changing sizes, as a pipe or a slow file might.
class PiecewiseSource : public encode::ByteSource {
 public:
  explicit PiecewiseSource(const Bytes& data) : data_(data) {}
  std::size_t Read(std::uint8_t* buffer, std::size_t count) override {
    const std::size_t piece = 1 + (calls_++ * 7919) % 100000;
    const std::size_t n = std::min({count, piece, data_.size() - at_});
    std::copy(data_.begin() + static_cast<std::ptrdiff_t>(at_),
              data_.begin() + static_cast<std::ptrdiff_t>(at_ + n), buffer);
    at_ += n;
    return n;
  }

 private:
  const Bytes& data_;
  std::size_t at_ = 0;
  std::size_t calls_ = 0;
};

class Collect : public encode::ByteSink {
 public:
  void Write(const std::uint8_t* bytes, std::size_t count) override {
    data.insert(data.end(), bytes, bytes + count);
    ++writes;
  }
  Bytes data;
  int writes = 0;
};

class Told : public encode::Progress {
 public:
  void Coded(std::uint64_t bytes, std::uint64_t total) override {
    if (bytes < last || bytes > total) ++wrong;
    last = bytes;
    ++calls;
  }
  std::uint64_t last = 0;
  int calls = 0;
  int wrong = 0;
};

TEST(Streaming, AnInputManyTimesTheBufferSlidesThroughAndDecodesExactly) {
  // Several slides of the encoder's buffer (about 1.2 MB), with repeats that reach across each:
  // the same stream as from memory, handed on in pieces, the progress rising to the whole.
  Bytes input = Mixture(1300000);
  const Bytes text = Text(1300000, 31);
  input.insert(input.end(), text.begin(), text.end());
  for (int level : {1, 3, encode::DefaultLevel}) {
    SCOPED_TRACE(level);
    const encode::Options options = encode::LevelOptions(level);
    PiecewiseSource source(input);
    Collect sink;
    Told told;
    EXPECT_EQ(encode::EncodeStreamed(source, sink, options, &told, input.size()), input.size());
    EXPECT_TRUE(sink.data == encode::EncodeStream(input.data(), input.size(), options))
        << "the pieces change the stream";
    EXPECT_GT(sink.writes, 1) << "the stream is handed on as it is made";
    EXPECT_GT(told.calls, 1);
    EXPECT_EQ(told.wrong, 0);
    EXPECT_EQ(told.last, input.size());
    ASSERT_TRUE(Decode(sink.data, input.size()) == input);
  }
}

// --- The input window -------------------------------------------------------------------------
// Every parser reads its input through it: at every position it is asked for, it holds the window
// behind and what is asked for ahead, the very bytes of the input behind its initial spaces,
// slides only by whole slots of the finder, and ends with the input.
TEST(InputWindow, HoldsTheWindowBehindAndWhatIsAskedAheadOfEveryPosition) {
  const Bytes input = Mixture(3000000);
  Bytes extended(lzh::InitialSpaces, lzh::InitialFill);
  extended.insert(extended.end(), input.begin(), input.end());
  struct Walk {
    std::size_t read_ahead, step, ahead;
  } const walks[] = {{0, 61, encode::StepAhead},
                     {0, 65536, encode::MatchStream::PieceSize + lzh::MaxMatch},
                     {1 << 20, 4097, encode::StepAhead},
                     {1 << 20, 1, encode::InputWindow::MaxAhead}};
  for (const Walk& walk : walks) {
    SCOPED_TRACE("read ahead " + std::to_string(walk.read_ahead) + " step " +
                 std::to_string(walk.step) + " ahead " + std::to_string(walk.ahead));
    PiecewiseSource source(input);
    encode::InputWindow window(source, walk.read_ahead);
    std::size_t p = lzh::InitialSpaces;  // where extended position at stands in the buffer
    int slides = 0, wrong = 0;
    for (std::uint64_t at = lzh::InitialSpaces; at < extended.size(); at += walk.step) {
      const std::size_t shift = window.Ensure(p, walk.ahead);
      ASSERT_EQ(shift % encode::SlotCount, 0u);
      slides += shift > 0 ? 1 : 0;
      p -= shift;
      ASSERT_EQ(window.InputBefore(p), at - lzh::InitialSpaces);
      ASSERT_TRUE(window.Ended() || window.End() >= p + walk.ahead);
      // The step of one looks at every 4096th position only: the whole of it each time is slow.
      if (walk.step > 1 || at % lzh::WindowSize == 0) {
        const auto back = static_cast<std::size_t>(std::min<std::uint64_t>(at, lzh::WindowSize));
        ASSERT_GE(p, back) << "the window behind is gone";
        const std::size_t end = std::min(window.End(), p + walk.ahead);
        if (std::memcmp(window.Bytes() + p - back, extended.data() + (at - back), end - p + back))
          ++wrong;
      }
      p += walk.step;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(slides, 0);
    EXPECT_TRUE(window.Ended());
    EXPECT_EQ(window.InputBefore(window.End()), input.size());
    EXPECT_TRUE(std::all_of(window.Bytes() + window.End(),
                            window.Bytes() + window.End() + encode::MatchFinder::ReadPadding,
                            [](std::uint8_t b) { return b == 0; }));
  }
}

// --- Threads ----------------------------------------------------------------------------------
// The optimal parser's matches are found in pieces of the input, on other threads: the stream
// must not depend on how many there are, also where a piece ends and at the input's end.
TEST(Threads, AnyNumberOfThreadsMakesTheSameStream) {
  constexpr std::size_t Piece = encode::MatchStream::PieceSize;
  // Text whose repeats reach back across a piece's start, and a period that does so at the
  // farthest distance.
  const Bytes text = Text(3 * Piece, 41);
  const Bytes periodic = Periodic(3 * Piece, 4096, 7);
  std::vector<encode::Options> optimal;
  for (const encode::Options& options : AllOptions())
    if (options.parser == encode::Parser::Optimal) optimal.push_back(options);
  for (const std::size_t size :
       {Piece - 1, Piece, Piece + 1, Piece + 59, Piece + 60, Piece + 61, 2 * Piece + 60}) {
    for (const Bytes* source : {&text, &periodic}) {
      const Bytes input(source->begin(), source->begin() + static_cast<std::ptrdiff_t>(size));
      for (encode::Options options : optimal) {
        SCOPED_TRACE(Describe(options) + " size " + std::to_string(size));
        options.threads = 0;
        const Bytes alone = encode::EncodeStream(input.data(), input.size(), options);
        for (const int threads : {1, 3}) {
          options.threads = threads;
          EXPECT_TRUE(encode::EncodeStream(input.data(), input.size(), options) == alone)
              << threads << " threads";
        }
        ASSERT_TRUE(Decode(alone, input.size()) == input);
        ExpectWellFormed(alone, input.size());
      }
    }
  }
}

// A source that fails after some bytes, a sink that fails at once.
class FailingSource : public encode::ByteSource {
 public:
  FailingSource(const Bytes& data, std::size_t fail_at) : data_(data), fail_at_(fail_at) {}
  std::size_t Read(std::uint8_t* buffer, std::size_t count) override {
    if (at_ >= fail_at_) throw encode::EEncodeException("the read failed");
    const std::size_t n = std::min({count, fail_at_ - at_, std::size_t{10000}});
    std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(at_), n, buffer);
    at_ += n;
    return n;
  }

 private:
  const Bytes& data_;
  std::size_t fail_at_;
  std::size_t at_ = 0;
};

class FailingSink : public encode::ByteSink {
 public:
  void Write(const std::uint8_t*, std::size_t) override {
    throw encode::EEncodeException("the write failed");
  }
};

TEST(Threads, AFailureOnEitherSideEndsTheEncodeWithItsOwnError) {
  // While threads search pieces read before: each is waited for, nothing is left behind.
  const Bytes input = Mixture(700000);
  for (const int threads : {0, 1, 3}) {
    SCOPED_TRACE(threads);
    encode::Options options = encode::LevelOptions(encode::DefaultLevel);
    options.threads = threads;
    for (const std::size_t fail_at : {std::size_t{0}, std::size_t{100000}, std::size_t{650000}}) {
      FailingSource source(input, fail_at);
      Collect sink;
      try {
        encode::EncodeStreamed(source, sink, options);
        ADD_FAILURE() << "no error for a read failing at " << fail_at;
      } catch (const encode::EEncodeException& e) {
        EXPECT_EQ(e.Message(), "the read failed");
      }
    }
    PiecewiseSource source(input);
    FailingSink sink;
    try {
      encode::EncodeStreamed(source, sink, options);
      ADD_FAILURE() << "no error for a failing write";
    } catch (const encode::EEncodeException& e) {
      EXPECT_EQ(e.Message(), "the write failed");
    }
  }
}

// --- Container --------------------------------------------------------------------------------
TEST(Container, HeaderHoldsTheMagicAndTheLengthLittleEndian) {
  const Bytes input = Text(70000, 5);
  const Bytes c = encode::CompressBuffer(input.data(), input.size());
  ASSERT_GE(c.size(), 8u);
  EXPECT_EQ(Bytes(c.begin(), c.begin() + 8),
            (Bytes{0x21, 0x48, 0x5A, 0x4C, 0x70, 0x11, 0x01, 0x00}));  // 70000 = 0x011170
  EXPECT_EQ(Decode(Bytes(c.begin() + 8, c.end()), input.size()), input);
}

TEST(Container, AKnownInputGivesItsKnownContainer) {
  const std::string abc = "abcabcabcabc";
  const Bytes input(abc.begin(), abc.end());
  EXPECT_EQ(encode::CompressBuffer(input.data(), input.size()),
            (Bytes{'!', 'H', 'Z', 'L', 0x0c, 0, 0, 0, 0xf6, 0xfb, 0xbd, 0xf2, 0x40, 0x20}));
}

TEST(Container, RefusesInputsTooLargeForTheDeclaredLengthInOneWording) {
  // Refused before a byte of the data is looked at, so no such buffer is needed.
  const std::uint8_t byte = 0;
  const std::string text = "too large for a container (more than 2147483647 bytes)";
  EXPECT_EQ(std::string(encode::TooLargeText), text);
  EXPECT_EQ(encode::ContainerHeader(2147483647u),
            (Bytes{'!', 'H', 'Z', 'L', 0xff, 0xff, 0xff, 0x7f}));
  for (const std::function<void()>& refused : std::vector<std::function<void()>>{
           [&] { encode::CompressBuffer(&byte, std::size_t{2147483648u}); },
           [&] { encode::CompressBuffer(&byte, std::size_t{4294967295u}, encode::MaxLevel); },
           [] { encode::ContainerHeader(2147483648u); },
           [] { encode::ContainerHeader(~std::uint64_t{0}); }}) {
    try {
      refused();
      ADD_FAILURE() << "not refused";
    } catch (const encode::EEncodeException& e) {
      EXPECT_EQ(e.Message(), text);
    }
  }
}

// The container as hzl makes it: the header, then the stream from a source read in pieces, to a
// file that the decompression unit expands, around its 32 KB blocks.
TEST(Container, HeaderAndStreamedStreamExpandThroughDecompressFile) {
  testsupport::TempDir dir;
  for (std::size_t size : {0u, 1u, 32767u, 32768u, 32769u, 65537u}) {
    SCOPED_TRACE(size);
    const Bytes input = Mixture(size);
    Collect sink;
    const Bytes header = encode::ContainerHeader(size);
    sink.Write(header.data(), header.size());
    PiecewiseSource source(input);
    EXPECT_EQ(encode::EncodeStreamed(source, sink, encode::LevelOptions(encode::DefaultLevel)),
              size);
    EXPECT_TRUE(sink.data == encode::CompressBuffer(input.data(), input.size()));
    testsupport::WriteFile(dir / "in.hz_", std::string(sink.data.begin(), sink.data.end()));
    compress::InFileName = dir / "in.hz_";
    compress::OutFileName = dir / "out";
    ASSERT_EQ(compress::DecompressFile(), 1);
    const std::string out = testsupport::ReadFile(dir / "out");
    EXPECT_TRUE(out == std::string(input.begin(), input.end()));
  }
}

}  // namespace
