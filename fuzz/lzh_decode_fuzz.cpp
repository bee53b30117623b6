// Fuzz target: the LZH stream decoder over arbitrary bytes and declared lengths.
//
// Input: two bytes of length (little-endian) and a control byte, then the stream. Bit 0 of the
// control byte negates the length and bits 1 to 3 shift it right, so most runs stay short while
// some still reach the tree's rebuilds (about 32,000 symbols in). Properties checked on every
// input, besides the sanitizers' own:
// - a length of 0 or less produces nothing and calls neither callback;
// - otherwise the output holds at least the length and at most 59 bytes more;
// - every request to either callback is for exactly one byte;
// - the model keeps its invariants (order, sums, parent/child agreement, bounds) while decoding;
// - a decode obtains exactly its four work areas and gives them back, whatever the length: no
//   allocation per symbol;
// - the output is, byte for byte, what the plain decoder of the tests makes of the stream
//   (tests/support/plain_decoder.h: the plain model, a bit at a time, no table of the library),
//   and the decoder asked for exactly as many bytes, past the end of the stream too;
// - the same stream decodes to the same bytes a second time.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decompress/lzh.h"
#include "fuzz/alloc_count.h"
#include "fuzz/check.h"
#include "tests/support/plain_decoder.h"

namespace {

using fuzzsupport::Require;

constexpr std::int32_t kMaxLength = 0xFFFF;
constexpr std::size_t kOutputRoom = kMaxLength + lzh::MaxMatch - 1;
// The second decode, to compare, is only made for shorter streams, to keep runs fast.
constexpr std::int32_t kRepeatUpTo = 8192;

struct Input {
  const std::uint8_t* bytes = nullptr;
  std::size_t size = 0;
  std::size_t position = 0;
  long requests = 0;
} input;

struct Output {
  std::uint8_t* bytes = nullptr;
  std::size_t produced = 0;
  std::int32_t length = 0;
} output;

std::array<std::uint8_t, kOutputRoom> first;
std::array<std::uint8_t, kOutputRoom> second;

void CheckModel() {
  using namespace lzh;
  Require(Freq[NodeCount] == FreqSentinel, "the sentinel stays 0xFFFF");
  Require(Parent[RootNode] == 0, "the root's parent entry stays 0");
  Require(Freq[RootNode] <= RebuildLimit, "the root never goes above 0x8000");
  std::array<bool, SymbolCount> leafSeen{};
  int internal = 0;
  for (int n = 0; n < NodeCount; ++n) {
    if (n + 1 < NodeCount) Require(Freq[n] <= Freq[n + 1], "frequencies are non-decreasing");
    const unsigned c = Child[n];
    if (c >= static_cast<unsigned>(NodeCount)) {
      Require(c < static_cast<unsigned>(NodeCount + SymbolCount), "leaf code in range");
      Require(!leafSeen[c - NodeCount], "each symbol has one leaf");
      leafSeen[c - NodeCount] = true;
      Require(Freq[n] >= 1, "every leaf counts at least 1");
      Require(Parent[c] == n, "a symbol's Parent entry names its leaf");
    } else {
      ++internal;
      Require(c % 2 == 0 && c + 1 < static_cast<unsigned>(n), "children are an even pair below");
      Require(Freq[n] == Freq[c] + Freq[c + 1], "an internal node sums its children");
      Require(Parent[c] == n && Parent[c + 1] == n, "children name their parent");
    }
  }
  Require(internal == SymbolCount - 1, "313 internal nodes");
}

void Read(std::uint8_t* Dest, std::uint16_t Count, std::uint16_t& Got) {
  Require(Count == 1, "the bit input asks for one byte at a time");
  ++input.requests;
  if (input.position < input.size) {
    *Dest = input.bytes[input.position++];
    Got = 1;
  } else {
    Got = 0;
  }
}

void Write(const std::uint8_t* Src, std::uint16_t Count, std::uint16_t&) {
  Require(Count == 1, "the decoder writes one byte at a time");
  Require(output.produced < kOutputRoom, "at most 59 bytes beyond the declared length");
  output.bytes[output.produced++] = *Src;
  // The model is looked at near the end and every 4096 bytes on the way.
  if (output.produced % 4096 == 0 || static_cast<std::int64_t>(output.produced) >= output.length)
    CheckModel();
}

void Decode(std::int32_t length, const std::uint8_t* stream, std::size_t size, std::uint8_t* into) {
  input = {stream, size, 0, 0};
  output = {into, 0, length};
  fuzzsupport::StartCountingAllocations();
  lzh::LzhDecode(length, Read, Write);
  const fuzzsupport::AllocationCount counted = fuzzsupport::StopCountingAllocations();
  Require(counted.obtained == 4 && counted.released == 4,
          "a decode obtains its four work areas once and gives them back");
  Require(lzh::RingBuf == nullptr && lzh::Freq == nullptr && lzh::Parent == nullptr &&
              lzh::Child == nullptr,
          "no work area is held after a decode");
  if (length <= 0) {
    Require(output.produced == 0 && input.requests == 0, "no length, no callback");
  } else {
    Require(static_cast<std::int64_t>(output.produced) >= length, "the declared length is reached");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint8_t head[3] = {};
  if (size > 0) std::memcpy(head, data, std::min<std::size_t>(size, 3));
  std::int32_t length = head[0] | head[1] << 8;
  length >>= (head[2] >> 1) & 7;
  if (head[2] & 1) length = -length;
  const std::uint8_t* stream = data + std::min<std::size_t>(size, 3);
  const std::size_t streamSize = size - std::min<std::size_t>(size, 3);

  Decode(length, stream, streamSize, first.data());
  const testsupport::PlainDecoded plain = testsupport::PlainDecode(length, stream, streamSize);
  Require(plain.output.size() == output.produced &&
              std::equal(plain.output.begin(), plain.output.end(), first.begin()),
          "the output is the plain decoder's, byte for byte");
  Require(static_cast<std::size_t>(input.requests) == plain.requested &&
              input.position == std::min(plain.requested, streamSize),
          "the decoder asks for as many bytes as the plain decoder");
  if (length <= kRepeatUpTo) {
    const std::size_t produced = output.produced;
    Decode(length, stream, streamSize, second.data());
    Require(output.produced == produced &&
                std::equal(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(produced),
                           second.begin()),
            "a stream decodes to the same bytes every time");
  }
  return 0;
}
