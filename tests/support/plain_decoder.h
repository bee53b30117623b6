// plain_decoder: a whole LZH stream decoded the slow, obvious way, over the tests' plain model
// (plain_model.h): one bit at a time from the byte string, the distance code worked out from its
// canonical rows, a window of 4096 bytes. It shares no table and no code with the library's
// decoder, so the fuzz targets and the tests hold the library's output against it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testsupport {

struct PlainDecoded {
  std::vector<std::uint8_t> output;
  // Bytes a reader asks for that holds up to 16 bits and fetches a byte whenever 8 or fewer are
  // left before it takes a bit (the reader of the scheme): requests past the end of the stream
  // count too, each read as the byte 0.
  std::size_t requested = 0;
  std::int64_t symbols = 0;
  int rebuilds = 0;  // symbols counted while the root stood at 0x8000
};

// Decodes items until at least `length` bytes are out (nothing for 0 or less).
PlainDecoded PlainDecode(std::int32_t length, const std::uint8_t* stream, std::size_t size);

}  // namespace testsupport
