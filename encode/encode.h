// encode: makes LZH streams and "!HZL" containers that lzh/compress decode back exactly.
//
// The encoder keeps an adaptive model of its own (an lzh::Model, counted by the very routines the
// decoder counts with) in step with every symbol it writes, so a symbol's code is always its path
// in the tree that the decoder will hold at that moment. Distances use the fixed prefix code of
// lzh's tables.
//
// Every stream it writes is well-formed: matches are 3..60 bytes, no match ever reads a window
// position that the decoder has not written (the 4036 initial spaces and the bytes produced so
// far are all it reaches, up to the whole window of 4096 bytes back), no match crosses the end of
// the data, and the last byte is padded with zero bits.
//
// The input streams through one window for every parser (input_window.h): the encoder holds a
// few MB whatever its size. The optimal parser's matches are found ahead of it, piece by piece,
// on other threads where there are processors for them (Options::threads); the stream is the
// same with any number of them.
//
// Each encode owns its model and touches no module state of lzh's, so an encode may run while a
// decode runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "decompress/byte_stream.h"
#include "decompress/container.h"
#include "platform/platform.h"

namespace encode {

// How items are chosen.
enum class Parser {
  Greedy,   // always the longest match at the current position
  Lazy,     // defer a match by one byte when the next position has a longer one
  Optimal,  // cheapest path through all matches, priced with the model's current code lengths
};

// How matches are found.
enum class Search {
  Chains,  // hash chains: cheap to insert into, each search costs up to max_chain candidates
  Tree,    // binary trees: every improving match in few steps, but each insertion is a search
};

struct Options {
  Parser parser = Parser::Optimal;
  Search search = Search::Tree;
  int max_chain = 64;     // candidates examined per position (chain length or tree depth)
  int nice_length = 60;   // a match this long is taken at once, without looking further
  int block_size = 2048;  // Optimal: bytes parsed at once
  // Optimal: search also the positions that a match of the nice length covers, for other ways
  // through them (without, they are only inserted, and that match is as good as taken).
  bool search_covered = false;
  // Optimal: threads that find matches ahead of the parse, besides the caller's (-1: as many as
  // the processors allow). The stream is the same with any number.
  int threads = -1;
};

inline constexpr int MinLevel = 1;
inline constexpr int MaxLevel = 9;
inline constexpr int DefaultLevel = 6;

// The options of a level, 1 (fastest) to 9 (smallest).
Options LevelOptions(int level);

// The most a container can hold: its declared length is a signed 32-bit number.
inline constexpr std::uint64_t MaxInputSize = container::MaxDeclared;

// Raised for what the encoder refuses (an input too large for a container), and by a source or
// sink of the caller's for its own failures. The text starts with the failing path where there
// is one.
class EEncodeException : public platform::Exception {
 public:
  using platform::Exception::Exception;
  const char* ClassName() const noexcept override { return "EEncodeException"; }
};

// What is said of an input longer than MaxInputSize, wherever it is refused: by the encoder (the
// text alone) or by a caller that knows its name (the name, ": ", the text).
inline constexpr const char* TooLargeText =
    "too large for a container (more than 2147483647 bytes)";
static_assert(MaxInputSize == 2147483647, "the text names the limit");
// The refusal of such an input.
EEncodeException TooLarge();

// The input comes from a ByteSource, the stream goes to a ByteSink, and a Progress is told from
// time to time how many input bytes are coded, of the total the caller announced: the system's
// one byte vocabulary (decompress/byte_stream.h).
using io::ByteSink;
using io::ByteSource;
using io::Progress;

// The LZH stream (no header) of everything source gives, to sink, in pieces as it is made.
// total is only passed on to progress. Answers how many input bytes it read. Refuses (raises
// EEncodeException) an input longer than MaxInputSize as soon as it has read that much.
std::uint64_t EncodeStreamed(ByteSource& source, ByteSink& sink, const Options& options,
                             Progress* progress = nullptr, std::uint64_t total = 0);

// The LZH stream alone (no header) for size bytes of data.
std::vector<std::uint8_t> EncodeStream(const std::uint8_t* data, std::size_t size,
                                       const Options& options);

// A whole container: "!HZL", the length as a signed 32-bit little-endian number, the stream.
// Raises EEncodeException when size exceeds MaxInputSize.
std::vector<std::uint8_t> CompressBuffer(const std::uint8_t* data, std::size_t size,
                                         int level = DefaultLevel);
std::vector<std::uint8_t> CompressBuffer(const std::uint8_t* data, std::size_t size,
                                         const Options& options);

// The container's header for size bytes: "!HZL" and the length, little-endian. Raises
// EEncodeException when size exceeds MaxInputSize.
std::vector<std::uint8_t> ContainerHeader(std::uint64_t size);

}  // namespace encode
