// Test-only tools for hand-made LZH streams: a bit writer, a byte source that counts requests, a
// byte sink that records, and a stream builder that codes items with the decoder's own model.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "decompress/lzh.h"

namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

// Writes bits most significant first; Finish pads the last byte with zero bits.
class BitWriter {
 public:
  void Put(std::uint32_t value, int count);
  void PutString(const std::string& bits);  // "0101..."
  Bytes Finish() const { return bytes_; }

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

// The code of a symbol in lzh's current tree, as a string of '0' and '1', first bit on the left.
std::string CodeOf(int symbol);

// Codes items exactly as the decoder will read them, keeping lzh's own model in step. It holds
// lzh's work areas while it lives, so build the whole stream, in a statement of its own, before
// decoding it.
class StreamBuilder {
 public:
  StreamBuilder();
  ~StreamBuilder();
  StreamBuilder(const StreamBuilder&) = delete;
  StreamBuilder& operator=(const StreamBuilder&) = delete;

  StreamBuilder& Symbol(int symbol);
  StreamBuilder& Literal(std::uint8_t byte) { return Symbol(byte); }
  StreamBuilder& Match(int length, int distanceField);
  Bytes Finish() const { return bits_.Finish(); }

 private:
  BitWriter bits_;
};

// The prefix code plus 6 plain bits of a distance field, as the decoder reads them.
std::string OffsetCode(int distanceField);

// A whole container: "!HZL", the declared length (little-endian), the stream.
std::string Container(std::int32_t length, const Bytes& stream);

// A stream of `length` spaces: matches of 60 with distance field 0 into the initial window, then
// one match of the rest (or literals for fewer than 3).
Bytes SpacesStream(int length);

}  // namespace testsupport
