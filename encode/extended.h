// extended: the input laid out as the encoder reads it, for callers that load it themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "decompress/lzh.h"
#include "encode/encode.h"

namespace encode {

// The decoder's view of the data: its initial spaces in front of the input, and room behind it
// that the match finder may read (it never uses what it reads there).
inline constexpr std::size_t ExtendedPrefix = lzh::InitialSpaces;
inline constexpr std::size_t ExtendedPadding = 8;

// The LZH stream of size input bytes that stand in buffer from ExtendedPrefix on, with at least
// ExtendedPadding bytes behind them. The prefix is overwritten with spaces; the input is not
// changed. Saves EncodeStream's copy of the input.
std::vector<std::uint8_t> EncodeExtended(std::vector<std::uint8_t>& buffer, std::size_t size,
                                         const Options& options);

// The container's header for size bytes: "!HZL" and the length, little-endian.
std::vector<std::uint8_t> ContainerHeader(std::size_t size);

}  // namespace encode
