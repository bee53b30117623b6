// plain_decoder: the decode loop of the format, item by item, with nothing cached.
#include "tests/support/plain_decoder.h"

#include <array>

#include "tests/support/plain_model.h"

namespace testsupport {

namespace {

// The stream as bits, most significant bit of each byte first; zero bits past its end.
class PlainBits {
 public:
  PlainBits(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}

  int Bit() {
    while (fetched_ * 8 - taken_ <= 8)
      ++fetched_;
    const std::size_t at = taken_++;
    const std::uint8_t byte = at / 8 < size_ ? bytes_[at / 8] : 0;
    return (byte >> (7 - at % 8)) & 1;
  }
  int Bits(int count) {
    int value = 0;
    for (int i = 0; i < count; ++i)
      value = value * 2 + Bit();
    return value;
  }
  std::size_t Fetched() const { return fetched_; }

 private:
  const std::uint8_t* bytes_;
  std::size_t size_;
  std::size_t fetched_ = 0;  // bytes the reader has asked for
  std::size_t taken_ = 0;    // bits it has handed out
};

// The upper 6 bits of a distance: a canonical prefix code whose rows of lengths 3 to 8 hold 1, 3,
// 8, 12, 24 and 16 values. Within a row the codes count up; a row's first code is the code after
// the row above's last one, one bit longer.
int DistanceHigh(PlainBits& bits) {
  constexpr int kRowValues[] = {1, 3, 8, 12, 24, 16};
  int code = bits.Bits(3);
  int first = 0;
  int value = 0;
  for (int values : kRowValues) {
    if (code - first < values) return value + code - first;
    value += values;
    first = (first + values) * 2;
    code = code * 2 + bits.Bit();
  }
  return -1;  // unreachable: the rows cover every 8-bit code
}

}  // namespace

PlainDecoded PlainDecode(std::int32_t length, const std::uint8_t* stream, std::size_t size) {
  constexpr int kWindow = 4096;
  constexpr int kFirstPosition = kWindow - 60;
  PlainDecoded result;
  if (length <= 0) return result;
  PlainBits bits(stream, size);
  PlainModel model;
  // Spaces, and behind them (never read by a whole stream before it is written) zero bytes.
  std::array<std::uint8_t, kWindow> window{};
  for (int i = 0; i < kFirstPosition; ++i)
    window[static_cast<std::size_t>(i)] = ' ';
  int position = kFirstPosition;
  auto produce = [&](std::uint8_t byte) {
    window[static_cast<std::size_t>(position)] = byte;
    position = (position + 1) % kWindow;
    result.output.push_back(byte);
  };
  while (static_cast<std::int64_t>(result.output.size()) < length) {
    // Down from the root, bit 0 to the first child, bit 1 to the second, to a leaf.
    int node = PlainModel::kRoot;
    while (model.Child[node] < PlainModel::kNodes)
      node = model.Child[node] + bits.Bit();
    const int symbol = model.Child[node] - PlainModel::kNodes;
    if (model.Freq[PlainModel::kRoot] == PlainModel::kRebuildAt) ++result.rebuilds;
    model.UpdateTree(symbol);
    ++result.symbols;
    if (symbol < 256) {
      produce(static_cast<std::uint8_t>(symbol));
      continue;
    }
    const int high = DistanceHigh(bits);
    const int distance = high * 64 + bits.Bits(6);
    // One byte at a time, each read before it is written: a match may copy its own output.
    for (int k = 0; k < symbol - 253; ++k)
      produce(window[static_cast<std::size_t>((position - distance - 1 + kWindow) % kWindow)]);
  }
  result.requested = bits.Fetched();
  return result;
}

}  // namespace testsupport
