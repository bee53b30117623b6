// encode: the levels, and the stream made by the parser they choose.
#include "encode/encode.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "encode/parse.h"

namespace encode {

Options LevelOptions(int level) {
  // Chosen by the figures in bench/README.md ("Encode"): each level is at least as small as the
  // one below it. Hash chains stop at the nice length, so a short one makes them fast but misses
  // the longer matches further back; binary trees find every improving match in few steps, which
  // is what the optimal parser needs. Their depth matters only on cyclic data, where 256 finds
  // the far repeats among many near candidates. Above the default, the positions inside the
  // longest matches are searched too and each block parsed both ways (0.3 % smaller on text,
  // half the speed). Every optimal level parses blocks of the default size.
  using enum Parser;
  using enum Search;
  switch (std::clamp(level, MinLevel, MaxLevel)) {
    case 1:
      return {.parser = Greedy, .search = Chains, .max_chain = 4, .nice_length = 16};
    case 2:
      return {.parser = Lazy, .search = Chains, .max_chain = 16, .nice_length = 32};
    case 3:
      return {.parser = Lazy, .search = Chains, .max_chain = 64, .nice_length = 60};
    case 4:
      return {.parser = Optimal, .search = Chains, .max_chain = 16, .nice_length = 32};
    case 5:
      return {.parser = Optimal, .search = Chains, .max_chain = 64, .nice_length = 60};
    case 6:
      return {.parser = Optimal, .search = Tree, .max_chain = 256, .nice_length = 60};
    case 7:
      return {.parser = Optimal,
              .search = Tree,
              .max_chain = 256,
              .nice_length = 60,
              .search_covered = true};
    case 8:
      return {.parser = Optimal,
              .search = Tree,
              .max_chain = 1024,
              .nice_length = 60,
              .search_covered = true};
    default:
      return {.parser = Optimal,
              .search = Tree,
              .max_chain = 4096,
              .nice_length = 60,
              .search_covered = true};
  }
}

EEncodeException TooLarge() {
  return EEncodeException(TooLargeText);
}

std::uint64_t EncodeStreamed(ByteSource& source, ByteSink& sink, const Options& options,
                             Progress* progress, std::uint64_t total) {
  Output output(sink, progress, total);
  const std::uint64_t size = options.parser == Parser::Optimal
                                 ? ParseOptimal(source, output, options)
                                 : ParseGreedyOrLazy(source, output, options);
  output.Finish(size);
  return size;
}

namespace {

class VectorSink : public ByteSink {
 public:
  void Write(const std::uint8_t* bytes, std::size_t count) override {
    bytes_.insert(bytes_.end(), bytes, bytes + count);
  }
  std::vector<std::uint8_t> bytes_;
};

}  // namespace

std::vector<std::uint8_t> EncodeStream(const std::uint8_t* data, std::size_t size,
                                       const Options& options) {
  io::MemorySource source(data, size);
  VectorSink sink;
  EncodeStreamed(source, sink, options);
  return std::move(sink.bytes_);
}

}  // namespace encode
