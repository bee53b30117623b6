// Test-only stream tools; streams are coded with the tests' plain model.
#include "tests/support/lzh_stream.h"

#include <algorithm>
#include <stdexcept>

namespace testsupport {

// Codes literals and matches into a bit stream while working out the bytes they should decode to.
// StreamBuilder takes each symbol's code from its own model, appends it through BitWriter, and
// copies the decoded bytes into its window and output. Source and Sink hold static state, so
// Source::Set and Sink::Reset go before each run.
void BitWriter::Put(std::uint32_t value, int count) {
  for (int i = count - 1; i >= 0; --i) {
    // used_ starts at 8, so the first bit opens a byte and no empty byte trails a full one.
    if (used_ == 8) {
      bytes_.push_back(0);
      used_ = 0;
    }
    if ((value >> i) & 1u)
      bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | (0x80u >> used_));
    ++used_;
  }
}

void BitWriter::PutString(const std::string& bits) {
  for (char c : bits)
    Put(c == '1' ? 1u : 0u, 1);
}

Bytes Source::data;
std::size_t Source::position = 0;
int Source::requests = 0;

void Source::Set(Bytes bytes) {
  data = std::move(bytes);
  position = 0;
  requests = 0;
}

// Hands out what is left when less than Count remains, then 0 at the end; those requests are
// counted too.
void Source::Read(std::uint8_t* Dest, std::uint16_t Count, std::uint16_t& Got) {
  ++requests;
  const std::size_t n = std::min<std::size_t>(Count, data.size() - position);
  std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(position), n, Dest);
  position += n;
  Got = static_cast<std::uint16_t>(n);
}

Bytes Sink::data;
int Sink::calls = 0;
int Sink::otherCounts = 0;

void Sink::Write(const std::uint8_t* Src, std::uint16_t Count, std::uint16_t& Done) {
  ++calls;
  if (Count != 1) ++otherCounts;
  data.insert(data.end(), Src, Src + Count);
  Done = Count;
}

// Climbs from the leaf to the root, which yields the last bit first, hence the reversal. The first
// child of a pair gives '0', its neighbour '1'.
std::string CodeOf(int symbol) {
  std::string reversed;
  unsigned node = lzh::Parent[symbol + lzh::NodeCount];
  while (node != lzh::RootNode) {
    const unsigned parent = lzh::Parent[node];
    reversed += node == lzh::Child[parent] ? '0' : '1';
    node = parent;
  }
  return {reversed.rbegin(), reversed.rend()};
}

std::string OffsetCode(int distanceField) {
  const int high = distanceField >> lzh::OffsetLowBits;
  // The code is the top `length` bits of the table index: for length 3 the shifts are 7, 6 and 5.
  // The first matching index is enough.
  for (unsigned i = 0; i < 256; ++i) {
    if (lzh::OffsetHigh[i] == high) {
      const int length = lzh::OffsetCodeLen[i];
      std::string bits;
      for (int b = length - 1; b >= 0; --b)
        bits += ((i >> (8 - length + b)) & 1u) ? '1' : '0';
      for (int b = lzh::OffsetLowBits - 1; b >= 0; --b)
        bits += ((distanceField >> b) & 1) ? '1' : '0';
      return bits;
    }
  }
  throw std::invalid_argument("distance field out of range");
}

std::string Container(std::int32_t length, const Bytes& stream) {
  std::string c = "!HZL";
  // Lowest byte first: 40000 is 0x9C40, stored as 40 9C 00 00.
  for (int i = 0; i < 4; ++i)
    c += static_cast<char>((static_cast<std::uint32_t>(length) >> (8 * i)) & 0xFF);
  return c + std::string(stream.begin(), stream.end());
}

Bytes SpacesStream(int length) {
  StreamBuilder b;
  for (; length >= 60; length -= 60)
    b.Match(60, 0);
  if (length >= 3) b.Match(length, 0);
  // The upper bound matters because the match above does not reduce length. 125 gives matches of
  // 60, 60 and 5; 62 gives one match and two literals.
  for (; length > 0 && length < 3; --length)
    b.Literal(' ');
  return b.Finish();
}

StreamBuilder::StreamBuilder() : window_(lzh::WindowSize, 0), position_(lzh::InitialSpaces) {
  std::fill_n(window_.begin(), lzh::InitialSpaces, lzh::InitialFill);
}

void StreamBuilder::Symbol(int symbol) {
  // The code must be taken before the update, which can move the symbol in the tree.
  bits_.PutString(model_.CodeOf(symbol));
  model_.UpdateTree(symbol);
}

void StreamBuilder::Produce(std::uint8_t byte) {
  window_[position_] = byte;
  position_ = (position_ + 1) % lzh::WindowSize;
  output_.push_back(byte);
}

StreamBuilder& StreamBuilder::Literal(std::uint8_t byte) {
  Symbol(byte);
  Produce(byte);
  return *this;
}

StreamBuilder& StreamBuilder::Match(int length, int distanceField) {
  Symbol(length + lzh::MatchSymbolBias);
  bits_.PutString(OffsetCode(distanceField));
  // Byte by byte, so that a match may repeat its own output.
  const unsigned start = position_ + lzh::WindowSize - static_cast<unsigned>(distanceField) - 1;
  // Field 0 starts at the byte just written, so a match of 60 repeats it 60 times.
  for (int k = 0; k < length; ++k)
    Produce(window_[(start + static_cast<unsigned>(k)) % lzh::WindowSize]);
  return *this;
}

}  // namespace testsupport
