// symbol_coder: symbol codes read off the coder's own tree, distance codes off lzh's tables.
#include "encode/symbol_coder.h"

#include <stdexcept>

namespace encode {

std::vector<std::uint8_t> BitWriter::Finish() {
  if (used_ > 0) {
    bytes_.push_back(static_cast<std::uint8_t>(acc_ << (8 - used_)));
    used_ = 0;
  }
  acc_ = 0;
  return std::move(bytes_);
}

const DistanceCode& DistanceCodes() {
  // The decoder looks the prefix code up by the next 8 bits: the first table entry of a value
  // holds its code followed by zero bits.
  static const DistanceCode code = [] {
    DistanceCode c{};
    std::array<bool, 64> seen{};
    for (unsigned i = 0; i < 256; ++i) {
      const unsigned high = lzh::OffsetHigh[i];
      if (seen[high]) continue;
      seen[high] = true;
      const unsigned length = lzh::OffsetCodeLen[i];
      c.code[high] = static_cast<std::uint8_t>(i >> (8 - length));
      c.bits[high] = static_cast<std::uint8_t>(length);
    }
    return c;
  }();
  return code;
}

SymbolCoder::SymbolCoder() {
  model_.InitTree();
}

void SymbolCoder::Symbol(int s) {
  // Walk from the leaf to the root; the first bit read is the one nearest the root. Siblings
  // stand at an even position and the one after it, the first child (bit 0) at the even one.
  std::uint64_t code = 0;
  int length = 0;
  const std::uint16_t* const parent = model_.Parent;
  unsigned node = parent[s + lzh::NodeCount];
  while (node != static_cast<unsigned>(lzh::RootNode)) {
    code |= static_cast<std::uint64_t>(node & 1u) << length;
    ++length;
    node = parent[node];
  }
  // Frequencies stay below 2^16, which bounds the depth far below 64 (a leaf at depth d
  // outweighs a Fibonacci number of its depth); check it rather than trust it.
  if (length > 56) throw std::logic_error("encode: code deeper than the model allows");
  if (length > 32) {
    bits_.Put(static_cast<std::uint32_t>(code >> 32), length - 32);
    bits_.Put(static_cast<std::uint32_t>(code), 32);
  } else {
    bits_.Put(static_cast<std::uint32_t>(code), length);
  }
  model_.UpdateTree(s);
}

void SymbolCoder::Copy(int length, int d) {
  Symbol(length + lzh::MatchSymbolBias);
  const auto high = static_cast<std::size_t>(d >> lzh::OffsetLowBits);
  const DistanceCode& dc = DistanceCodes();
  bits_.Put(dc.code[high], dc.bits[high]);
  bits_.Put(static_cast<std::uint32_t>(d) & 0x3Fu, lzh::OffsetLowBits);
}

void SymbolCoder::CodeLengths(std::array<std::uint8_t, lzh::SymbolCount>& lengths) const {
  // A parent always stands above its children in the array (it outweighs each of them and Freq
  // is ordered), so one pass from the root down gives every node's depth.
  const std::uint16_t* const parent = model_.Parent;
  std::array<std::uint8_t, lzh::NodeCount> depth;
  depth[lzh::RootNode] = 0;
  for (int n = lzh::RootNode - 1; n >= 0; --n)
    depth[static_cast<std::size_t>(n)] = static_cast<std::uint8_t>(depth[parent[n]] + 1);
  for (int s = 0; s < lzh::SymbolCount; ++s)
    lengths[static_cast<std::size_t>(s)] = depth[parent[s + lzh::NodeCount]];
}

}  // namespace encode
