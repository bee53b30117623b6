// Test-only tools for hand-made LZH streams: a bit writer, a byte source that counts requests, a
// byte sink that records, and a stream builder that codes items with the plain model of the tests
// (plain_model.h), not with the decoder's, and knows the bytes they decode to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "decompress/lzh.h"
#include "tests/support/plain_model.h"

namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

// Writes bits most significant first; Finish pads the last byte with zero bits.
class BitWriter {
 public:
  void Put(std::uint32_t value, int count);
  void PutString(const std::string& bits);  // "0101..."
  Bytes Finish() const { return bytes_; }
  std::size_t BitsWritten() const {
    return bytes_.size() * 8 - static_cast<std::size_t>(8 - used_);
  }

 private:
  Bytes bytes_;
  int used_ = 8;  // bits used in the last byte
};

// A TLzhReadProc over a fixed byte string that counts its requests.
struct Source {
  static void Set(Bytes bytes);
  static void Read(std::uint8_t* Dest, std::uint16_t Count, std::uint16_t& Got);
  static Bytes data;
  static std::size_t position;
  static int requests;
};

// A TLzhWriteProc that records every call.
struct Sink {
  static void Reset() { data.clear(), calls = 0, otherCounts = 0; }
  static void Write(const std::uint8_t* Src, std::uint16_t Count, std::uint16_t& Done);
  static Bytes data;
  static int calls;
  static int otherCounts;  // calls whose Count was not 1
};

// The code of a symbol in the tree of the decoder's current model (lzh::Parent, lzh::Child), as a
// string of '0' and '1', first bit on the left.
std::string CodeOf(int symbol);

// Codes items exactly as the decoder should read them, keeping a PlainModel in step, and produces
// the bytes they stand for in a window of its own (initial spaces, the rest zeros).
class StreamBuilder {
 public:
  StreamBuilder();

  StreamBuilder& Literal(std::uint8_t byte);
  StreamBuilder& Match(int length, int distanceField);
  Bytes Finish() const { return bits_.Finish(); }
  // The bits written so far: where the next item starts.
  std::size_t Bits() const { return bits_.BitsWritten(); }
  // The bytes that the items so far decode to.
  const Bytes& Output() const { return output_; }

 private:
  void Symbol(int symbol);
  void Produce(std::uint8_t byte);

  BitWriter bits_;
  PlainModel model_;
  Bytes window_;
  unsigned position_;
  Bytes output_;
};

// The prefix code plus 6 plain bits of a distance field, as the decoder reads them.
std::string OffsetCode(int distanceField);

// A whole container: "!HZL", the declared length (little-endian), the stream.
std::string Container(std::int32_t length, const Bytes& stream);

// A stream of `length` spaces: matches of 60 with distance field 0 into the initial window, then
// one match of the rest (or literals for fewer than 3).
Bytes SpacesStream(int length);

}  // namespace testsupport
