// Little-endian fields of byte buffers, read with their bounds checked and written in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace preinst {

using Bytes = std::vector<std::uint8_t>;
// A part of a file being laid out: bytes of its own, or, with row set, the size bytes of that
// row's payload entry, which the writer takes from the entry's file (or from memory).
struct Piece {
  Bytes bytes;
  std::optional<std::size_t> row;
  std::uint64_t size = 0;  // of the entry; bytes.size() otherwise
  std::uint64_t Size() const { return row ? size : bytes.size(); }
};

// Bytes read in place: a buffer of ours, or a file mapped into memory (platform::FileView).
using ByteView = std::span<const std::uint8_t>;

// A file that is not what it claims to be (a cut-off header, an offset past the end, a loop):
// its text says what, for the tool's report.
class Malformed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Whether [offset, offset + size) lies within a buffer of `total` bytes, without overflow.
inline bool Within(std::uint64_t offset, std::uint64_t size, std::uint64_t total) {
  return offset <= total && size <= total - offset;
}

inline std::uint64_t GetLe(ByteView b, std::uint64_t offset, int width) {
  if (!Within(offset, static_cast<std::uint64_t>(width), b.size()))
    throw Malformed("cut off at byte " + std::to_string(offset));
  std::uint64_t v = 0;
  for (int i = width - 1; i >= 0; --i)
    v = (v << 8) | b[static_cast<std::size_t>(offset) + static_cast<std::size_t>(i)];
  return v;
}
inline std::uint16_t Get16(ByteView b, std::uint64_t offset) {
  return static_cast<std::uint16_t>(GetLe(b, offset, 2));
}
inline std::uint32_t Get32(ByteView b, std::uint64_t offset) {
  return static_cast<std::uint32_t>(GetLe(b, offset, 4));
}
inline std::uint64_t Get64(ByteView b, std::uint64_t offset) {
  return GetLe(b, offset, 8);
}

// Stores the value at offset, which the caller knows to lie within the buffer.
inline void SetLe(Bytes& b, std::size_t offset, std::uint64_t v, int width) {
  for (int i = 0; i < width; ++i)
    b.at(offset + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void Set16(Bytes& b, std::size_t offset, std::uint32_t v) {
  SetLe(b, offset, v, 2);
}
inline void Set32(Bytes& b, std::size_t offset, std::uint64_t v) {
  SetLe(b, offset, v, 4);
}

// Appends the value.
inline void PutLe(Bytes& b, std::uint64_t v, int width) {
  for (int i = 0; i < width; ++i)
    b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void Put16(Bytes& b, std::uint32_t v) {
  PutLe(b, v, 2);
}
inline void Put32(Bytes& b, std::uint64_t v) {
  PutLe(b, v, 4);
}

// Zero bytes up to the next multiple of `alignment` (a power of two).
inline void PadTo(Bytes& b, std::size_t alignment) {
  while (b.size() % alignment != 0)
    b.push_back(0);
}
inline std::uint64_t AlignUp(std::uint64_t v, std::uint64_t alignment) {
  return (v + alignment - 1) / alignment * alignment;
}

}  // namespace preinst
