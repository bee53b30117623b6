// An encoder at work while a decode is under way: the decoder keeps its model in the lzh unit,
// the symbol coder a model of its own, so items coded between the decoder's byte requests come
// out exactly as the plain model codes them, and the decode exactly as if it ran alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "decompress/lzh.h"
#include "decompress/lzh_decoder.h"
#include "encode/encode.h"
#include "encode/match_finder.h"
#include "encode/symbol_coder.h"
#include "tests/support/lzh_stream.h"

namespace {

using testsupport::Bytes;
using testsupport::Sink;
using testsupport::Source;
using testsupport::StreamBuilder;

struct Item {
  int length;  // 0 for a literal
  int distanceField;
  std::uint8_t byte;
};

// Phases of few and of all symbols, so that the coder's tree is rebuilt and exchanges at every
// depth while the decoder's does the same on other data.
std::vector<Item> RandomItems(int count) {
  std::mt19937 random(5);
  auto below = [&](unsigned n) { return static_cast<int>(random() % n); };
  std::vector<Item> items;
  for (int i = 0; i < count; ++i) {
    const bool skewed = (i / 15000) % 2 == 0;
    if (below(100) < 40) {
      items.push_back({3 + (skewed ? below(3) : below(58)),
                       below(skewed ? 16 : encode::MaxDistanceField + 1), 0});
    } else {
      items.push_back({0, 0, static_cast<std::uint8_t>(skewed ? 'a' + below(4) : below(256))});
    }
  }
  return items;
}

// The coder under test, fed a few items at a time from wherever the decode lets it run.
struct Interleaved {
  static void CodeSome(std::size_t n) {
    for (; n > 0 && next < items->size(); --n, ++next) {
      const Item& item = (*items)[next];
      if (item.length == 0) {
        coder->Literal(item.byte);
      } else {
        coder->Copy(item.length, item.distanceField);
      }
    }
  }
  static const std::vector<Item>* items;
  static std::size_t next;
  static encode::SymbolCoder* coder;
};
const std::vector<Item>* Interleaved::items = nullptr;
std::size_t Interleaved::next = 0;
encode::SymbolCoder* Interleaved::coder = nullptr;

// The decoder's byte source: the test's counting source, with an item coded per request.
void ReadAndCode(std::uint8_t* Dest, std::uint16_t Count, std::uint16_t& Got) {
  Interleaved::CodeSome(1);
  Source::Read(Dest, Count, Got);
}

// The stream lent in small chunks, so that the fast loop stops often; items are coded whenever
// the decoder asks for a byte beyond what it was lent.
class ChunkedSource {
 public:
  static constexpr bool Buffered = true;
  explicit ChunkedSource(const Bytes& stream) : stream_(stream) {}
  std::uint8_t Fetch() {
    Interleaved::CodeSome(3);
    if (pos_ == end_) {
      if (end_ == stream_.size()) return 0;
      end_ = std::min(stream_.size(), end_ + 160);
    }
    return stream_[pos_++];
  }
  std::size_t Ready() const { return end_ - pos_; }
  const std::uint8_t* Next() const { return stream_.data() + pos_; }
  void Skip(std::ptrdiff_t n) {
    pos_ = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(pos_) + n);
  }

 private:
  const Bytes& stream_;
  std::size_t end_ = 0, pos_ = 0;
};

struct StringSink {
  static constexpr unsigned Size = 32768;
  static constexpr unsigned Start = 0;
  static constexpr unsigned Slack = 16;
  std::uint8_t* Window() { return window.data(); }
  void Wrap() { output.insert(output.end(), window.data(), window.data() + Size); }
  void Emit(const std::uint8_t*, unsigned) {}
  void Finish(unsigned position) {
    output.insert(output.end(), window.data(), window.data() + position);
  }
  Bytes window = Bytes(Size + Slack);
  Bytes output;
};

Bytes Decode(const Bytes& stream, std::size_t length) {
  Source::Set(stream);
  Sink::Reset();
  lzh::LzhDecode(static_cast<std::int32_t>(length), Source::Read, Sink::Write);
  return Sink::data;
}

TEST(Interleaved, CodingDuringADecodeGivesBothTheirBytes) {
  // What the decoder decodes: the encoder's own stream of some text and program-like bytes.
  Bytes plain;
  std::mt19937 random(3);
  while (plain.size() < 150000) {
    const std::string word = random() % 5 == 0 ? std::to_string(random()) : "the tree ";
    plain.insert(plain.end(), word.begin(), word.end());
    if (random() % 9 == 0) plain.push_back(static_cast<std::uint8_t>(random()));
  }
  const Bytes stream = encode::EncodeStream(plain.data(), plain.size(), encode::LevelOptions(1));
  // What the coder codes meanwhile, and the stream the plain model makes of it.
  const std::vector<Item> items = RandomItems(60000);
  StreamBuilder expected;
  for (const Item& item : items) {
    if (item.length == 0) {
      expected.Literal(item.byte);
    } else {
      expected.Match(item.length, item.distanceField);
    }
  }
  const struct {
    const char* name;
    bool lent;  // over lent buffers (the fast loop), or over the per-byte callbacks
  } ways[] = {{"callbacks", false}, {"lent buffers", true}};
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    encode::SymbolCoder coder;
    Interleaved::items = &items;
    Interleaved::next = 0;
    Interleaved::coder = &coder;
    Bytes decoded;
    if (way.lent) {
      ChunkedSource source(stream);
      StringSink sink;
      lzh::DecodeStream(static_cast<std::int32_t>(plain.size()), source, sink);
      decoded = sink.output;
    } else {
      Source::Set(stream);
      Sink::Reset();
      lzh::LzhDecode(static_cast<std::int32_t>(plain.size()), ReadAndCode, Sink::Write);
      decoded = Sink::data;
    }
    // The two really took turns: the decode ended with items still to code.
    EXPECT_GT(Interleaved::next, items.size() / 10);
    EXPECT_LT(Interleaved::next, items.size());
    Interleaved::CodeSome(items.size());
    const Bytes coded = coder.Finish();
    EXPECT_TRUE(decoded == plain);
    EXPECT_TRUE(coded == expected.Finish());
    EXPECT_TRUE(Decode(coded, expected.Output().size()) == expected.Output());
  }
}

}  // namespace
