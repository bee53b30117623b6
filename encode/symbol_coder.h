// symbol_coder: writes items into a bit stream with an adaptive model of its own (lzh::Model),
// kept in step with the one the decoder will keep.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "decompress/lzh.h"
#include "decompress/model.h"

namespace encode {

// Bits, most significant first, into a growing byte vector.
class BitWriter {
 public:
  // Count is 0..32.
  void Put(std::uint32_t bits, int count) {
    acc_ = (acc_ << count) | bits;
    used_ += count;
    while (used_ >= 8) {
      used_ -= 8;
      bytes_.push_back(static_cast<std::uint8_t>(acc_ >> used_));
    }
  }
  // Pads the last byte with zero bits and hands the bytes over.
  std::vector<std::uint8_t> Finish();
  // The whole bytes so far, handed over; the bits of a partial byte stay.
  std::vector<std::uint8_t>& Bytes() { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint64_t acc_ = 0;
  int used_ = 0;  // valid bits in the low end of acc_, 0..7 between calls
};

// The distance code: prefix code of the upper 6 bits, from lzh's decoding tables, then 6 plain
// bits.
struct DistanceCode {
  std::array<std::uint8_t, 64> code;  // prefix code of each upper-6-bit value
  std::array<std::uint8_t, 64> bits;  // its length, 3..8
};
const DistanceCode& DistanceCodes();

// Bits that the distance field d costs: prefix code plus the 6 plain bits.
inline int DistanceCost(int d) {
  return DistanceCodes().bits[static_cast<std::size_t>(d >> lzh::OffsetLowBits)] +
         lzh::OffsetLowBits;
}

// Holds its own model for one stream, in its initial state on construction. Coders and decodes
// share nothing, so any number of them may run at once (one thread each).
class SymbolCoder {
 public:
  SymbolCoder();
  SymbolCoder(const SymbolCoder&) = delete;
  SymbolCoder& operator=(const SymbolCoder&) = delete;

  void Literal(std::uint8_t byte) { Symbol(byte); }
  // Length 3..60, distance field 0..4095 (the caller keeps it to what the decoder has written).
  void Copy(int length, int d);
  // Writes the symbol's code in the current tree, then counts it as the decoder will.
  void Symbol(int s);

  std::vector<std::uint8_t> Finish() { return bits_.Finish(); }
  // The whole bytes written so far, for a caller that passes them on and clears them.
  std::vector<std::uint8_t>& Bytes() { return bits_.Bytes(); }
  const lzh::Model& Model() const { return model_; }

 private:
  BitWriter bits_;
  lzh::OwnedModel model_;
};

}  // namespace encode
