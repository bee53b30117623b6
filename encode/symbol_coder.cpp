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
  int length = 0;
  const std::uint64_t code = model_.SymbolCode(s, length);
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

}  // namespace encode
