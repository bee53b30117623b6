// container: the "!HZL" container as one module: its header (read and written here, and
// nowhere else), and the whole-container check that hzl and preinst share, over a reader
// (files, pipes) or over bytes in memory.
//
// A container is "!HZL" (Magic, read little-endian), the declared length of the uncompressed
// data as a signed 32-bit little-endian number, then the LZH stream up to the end of the file.
//
// The header's constants and field helpers are inline here, so that the library's DecompressFile
// shares them without linking this module: the pre-installer, which carries the library, never
// carries the check.
//
// The format has no checksum, but a damaged stream gives itself away. The decoder stops by the
// declared length alone, so:
//   - a stream cut short runs on past the end of its input, on zero bits that no encoder wrote;
//   - a flipped bit puts the adaptive code out of step, and the rest decodes into other items of
//     other lengths: the declared length is then reached far from the end of the input (bytes
//     are left over behind it, or it takes zero bits past the end), or by a match that reaches
//     beyond the declared length, which no encoder writes.
// A whole stream ends in the byte that holds its last code bit, which is the last byte of the
// input: the decoder's read-ahead asks for one byte past it, and never uses a bit of that byte.
//
// The check's decode is the library's own (lzh::DecodeStream) over a source and a sink of this
// module, which count what the decoder fetches past the end of the input, where the stream ended
// and what it produced beyond the declared length. Past the end of the input the decode stops as
// soon as the stream is known to need more than the allowance: a few bytes declaring a huge
// length cost nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "decompress/byte_stream.h"

namespace container {

// --- The header --------------------------------------------------------------------------------

inline constexpr std::uint32_t Magic = 0x4C5A4821;  // "!HZL" read little-endian
inline constexpr int HeaderSize = 8;
// The largest declared length: the field is a signed 32-bit number.
inline constexpr std::int64_t MaxDeclared = 0x7FFFFFFF;

// One 4-byte little-endian field of the header.
inline constexpr std::uint32_t LoadField(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

struct Header {
  std::uint32_t magic = 0;
  std::int32_t declared = 0;
  bool HasMagic() const { return magic == Magic; }
};

// The two fields of HeaderSize bytes.
inline constexpr Header ReadHeader(const std::uint8_t* bytes) {
  return {LoadField(bytes), static_cast<std::int32_t>(LoadField(bytes + 4))};
}

// The header of a container declaring this length (0 to MaxDeclared; the caller refuses more).
inline constexpr std::array<std::uint8_t, HeaderSize> WriteHeader(std::int32_t declared) {
  std::array<std::uint8_t, HeaderSize> header{};
  const std::uint32_t fields[2] = {Magic, static_cast<std::uint32_t>(declared)};
  for (int field = 0; field < 2; ++field)
    for (int k = 0; k < 4; ++k)
      header[static_cast<std::size_t>(4 * field + k)] =
          static_cast<std::uint8_t>(fields[field] >> (8 * k));
  return header;
}

// --- The whole-container check -----------------------------------------------------------------

// How far from the end of its input a stream may end and still count as whole. No encoder
// leaves the stream's last code bits out of the input, so none of them may lie past its end;
// some archivers put a zero byte or two behind the stream, so up to two bytes may be left over.
inline constexpr std::int64_t PastEndAllowance = 0;
inline constexpr std::int64_t TrailingAllowance = 2;

// The bytes of the check: a container from a ByteSource, its expansion to a ByteSink, the
// decoded bytes counted to a Progress (every 64 KiB of output, of the declared length).
using io::ByteSink;
using io::ByteSource;
using io::Progress;
// The names these had before the system's libraries shared one vocabulary, for a setup program
// written against them.
using ByteReader = io::ByteSource;
using ByteWriter = io::ByteSink;

enum class Verdict {
  Whole,               // no sign of damage: the output is what the stream holds
  ShortHeader,         // fewer than the 8 bytes of the header ("!HZL" and the length)
  NotAContainer,       // the first 4 bytes are not "!HZL"
  NegativeLength,      // the declared length is below 0
  CutShort,            // the stream needs more than PastEndAllowance bytes past the input's end
  TrailingBytes,       // the stream ends more than TrailingAllowance bytes before the input's end
  MatchCrossesLength,  // the last match reaches beyond the declared length
};

// What the decode found. Offsets count from the start of the container (the header is 8 bytes).
struct DecodeReport {
  Verdict verdict = Verdict::Whole;
  std::int64_t header_bytes = 0;  // of the header that the input holds (up to 8)
  std::int32_t declared = 0;      // the declared length
  std::int64_t produced = 0;      // bytes decoded; above declared when a match crosses it; when cut
                                  // short, those decoded before the decode stopped
  std::int64_t stream_end = 0;    // offset just behind the byte that holds the last code bit
  std::int64_t input_end = -1;    // the container's size, -1 if the input was not read to its end
};

// Reads the header and decodes the stream that follows it, as DecompressFile does, giving out
// exactly the declared length: every output byte goes to out (when not null) in blocks as it is
// decoded, but the last block is given only once the whole stream has shown no sign of damage.
// Past the end of the input, decoding stops once the stream needs more than PastEndAllowance
// bytes there; behind the stream's end it reads no more than TrailingAllowance + 1 bytes to tell
// whether bytes are left over.
DecodeReport DecodeContainer(ByteSource& in, ByteSink* out, Progress* progress = nullptr);

// The same check over a container in memory, with the same verdict; its size is always known,
// so input_end is set for every verdict but Whole (and for Whole too).
DecodeReport DecodeContainer(const std::uint8_t* data, std::size_t size, ByteSink* out = nullptr);

// The sign of damage, and where it showed, in words: "the stream goes on past the end of the
// file, at offset 7, after 12 of 200000000 bytes". Empty for a whole stream.
std::string DescribeDamage(const DecodeReport& report);

// Empty for a whole container in memory, else DescribeDamage of its check.
std::string ContainerDamage(const std::uint8_t* data, std::size_t size);

}  // namespace container
