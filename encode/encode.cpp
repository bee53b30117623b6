// encode: the three parsers over the match finder, and the container around the stream.
#include "encode/encode.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "decompress/compress.h"
#include "encode/extended.h"
#include "encode/match_finder.h"
#include "encode/symbol_coder.h"

namespace encode {

Options LevelOptions(int level) {
  // Chosen by the figures in bench/README.md. Levels 1-5 search hash chains of limited depth,
  // which misses far repeats when many near candidates share their first bytes (cyclic lines of
  // a log, say); levels 6-9 search binary trees deep enough for those too, at about the same cost
  // as shallow ones on ordinary data.
  switch (std::clamp(level, MinLevel, MaxLevel)) {
    case 1:
      return {Parser::Greedy, Search::Chains, 4, 16, 0};
    case 2:
      return {Parser::Greedy, Search::Chains, 16, 32, 0};
    case 3:
      return {Parser::Lazy, Search::Chains, 16, 32, 0};
    case 4:
      return {Parser::Lazy, Search::Chains, 64, 60, 0};
    case 5:
      return {Parser::Optimal, Search::Chains, 16, 32, 2048};
    case 6:
      return {Parser::Optimal, Search::Tree, 256, 60, 2048};
    case 7:
      return {Parser::Optimal, Search::Tree, 1024, 60, 2048};
    case 8:
      return {Parser::Optimal, Search::Tree, 4096, 60, 2048};
    default:
      return {Parser::Optimal, Search::Tree, 4096, 60, 1024};
  }
}

namespace {

constexpr std::size_t Start = ExtendedPrefix;  // extended position of the first input byte
static_assert(ExtendedPadding >= MatchFinder::ReadPadding);

// The extended data: the bytes, and the end of the input in extended positions.
struct View {
  const std::uint8_t* bytes;
  std::size_t end;
  std::uint8_t operator[](std::size_t p) const { return bytes[p]; }
  std::size_t size() const { return end; }
};

void ParseGreedy(View ext, MatchFinder& finder, SymbolCoder& coder) {
  std::size_t p = Start;
  while (p < ext.size()) {
    const Match m = finder.FindLongest(p);
    if (m.length >= lzh::MinMatch) {
      coder.Copy(m.length, m.d);
      p += static_cast<std::size_t>(m.length);
      finder.InsertUpTo(p);
    } else {
      coder.Literal(ext[p]);
      ++p;
    }
  }
}

void ParseLazy(View ext, MatchFinder& finder, SymbolCoder& coder, int nice_length) {
  std::size_t p = Start;
  Match current = p < ext.size() ? finder.FindLongest(p) : Match{};
  while (p < ext.size()) {
    if (current.length < lzh::MinMatch) {
      coder.Literal(ext[p]);
      ++p;
      if (p < ext.size()) current = finder.FindLongest(p);
      continue;
    }
    if (current.length < nice_length && p + 1 < ext.size()) {
      // One byte later there may be a longer match: then this byte goes as a literal.
      const Match next = finder.FindLongest(p + 1);
      if (next.length > current.length) {
        coder.Literal(ext[p]);
        ++p;
        current = next;
        continue;
      }
    }
    coder.Copy(current.length, current.d);
    p += static_cast<std::size_t>(current.length);
    finder.InsertUpTo(p);
    if (p < ext.size()) current = finder.FindLongest(p);
  }
}

// Cheapest path through a block of positions, priced with the code lengths that the model has at
// the block's start. The model adapts within the block, so the prices are estimates; measured,
// the blocks' size hardly matters (512 to 16384 bytes within 0.1%), and neither did pricing each
// block a second time with the lengths its first path would lead to.
class OptimalParser {
 public:
  OptimalParser(View ext, MatchFinder& finder, SymbolCoder& coder, const Options& options)
      : ext_(ext),
        finder_(finder),
        coder_(coder),
        block_(static_cast<std::size_t>(std::max(options.block_size, 64))),
        nice_(options.nice_length),
        price_(block_ + lzh::MaxMatch + 1),
        from_(block_ + lzh::MaxMatch + 1),
        first_(block_ + 1) {
    for (int h = 0; h < 64; ++h)
      distance_bits_[static_cast<std::size_t>(h)] =
          static_cast<std::uint8_t>(DistanceBits(h << lzh::OffsetLowBits));
  }

  void Run() {
    std::size_t p = Start;
    while (p < ext_.size())
      p = Block(p);
  }

 private:
  static constexpr std::uint32_t Infinite = std::numeric_limits<std::uint32_t>::max();

  // Parses from s, writes the items, and answers where the next block starts.
  std::size_t Block(std::size_t s) {
    const std::size_t end = ext_.size();
    const std::size_t reach = Gather(s, std::min(end, s + block_));
    coder_.CodeLengths(cost_);
    price(s);
    const std::size_t finish = Finish(s, reach);
    Path(finish);
    Emit(s);
    const std::size_t next = s + finish;
    finder_.InsertUpTo(next);
    return next;
  }

  // Finds the matches of every position from s up to block_end. The positions that a match of
  // the nice length covers are only inserted, never searched: that match is as good as taken.
  // Answers the furthest offset from s that an item reaches.
  std::size_t Gather(std::size_t s, std::size_t block_end) {
    store_.clear();
    std::size_t reach = block_end - s;
    std::array<Match, lzh::MaxMatch> found;
    for (std::size_t i = s; i < block_end; ++i) {
      first_[i - s] = static_cast<std::uint32_t>(store_.size());
      const int count = finder_.FindAll(i, found.data());
      if (count == 0) continue;
      store_.insert(store_.end(), found.begin(), found.begin() + count);
      const auto longest =
          static_cast<std::size_t>(found[static_cast<std::size_t>(count - 1)].length);
      reach = std::max(reach, i - s + longest);
      if (longest >= static_cast<std::size_t>(nice_)) {
        const std::size_t covered = std::min(block_end, i + longest);
        while (++i < covered) {
          first_[i - s] = static_cast<std::uint32_t>(store_.size());
          finder_.InsertUpTo(i + 1);
        }
        --i;
      }
    }
    searched_ = block_end - s;
    first_[searched_] = static_cast<std::uint32_t>(store_.size());
    return reach;
  }

  // The cheapest price in bits of every offset reachable from s.
  void price(std::size_t s) {
    std::fill(price_.begin(), price_.end(), Infinite);
    price_[0] = 0;
    for (std::size_t at = 0; at < searched_; ++at) {
      const std::uint32_t base = price_[at];
      if (base == Infinite) continue;
      Relax(at + 1, base + cost_[ext_[s + at]], 1, 0);
      int shorter = lzh::MinMatch - 1;
      for (std::uint32_t k = first_[at]; k < first_[at + 1]; ++k) {
        const Match& m = store_[k];
        const std::uint32_t with_distance =
            base + distance_bits_[static_cast<std::size_t>(m.d >> lzh::OffsetLowBits)];
        for (int length = shorter + 1; length <= m.length; ++length)
          Relax(at + static_cast<std::size_t>(length),
                with_distance + cost_[static_cast<std::size_t>(length + lzh::MatchSymbolBias)],
                length, m.d);
        shorter = m.length;
      }
    }
  }

  // Where the block ends: where the data ends, or else the reachable offset at or beyond the
  // searched positions that is cheapest per byte covered beyond them, at the
  // block's average price per byte.
  std::size_t Finish(std::size_t s, std::size_t reach) const {
    const std::size_t end = ext_.size() - s;
    if (searched_ >= end) return end;
    const std::size_t boundary = searched_;
    const double per_byte =
        boundary > 0 ? static_cast<double>(price_[boundary]) / static_cast<double>(boundary) : 8.0;
    double best_score = std::numeric_limits<double>::max();
    std::size_t finish = boundary;
    for (std::size_t q = boundary; q <= reach; ++q) {
      if (price_[q] == Infinite) continue;
      const double score =
          static_cast<double>(price_[q]) - per_byte * static_cast<double>(q - boundary);
      if (score < best_score) best_score = score, finish = q;
    }
    return finish;
  }

  void Relax(std::size_t to, std::uint32_t price, int length, int d) {
    if (price < price_[to]) {
      price_[to] = price;
      from_[to] = {length, d};
    }
  }

  // The items of the cheapest path to Finish, last first.
  void Path(std::size_t finish) {
    path_.clear();
    for (std::size_t q = finish; q > 0; q -= static_cast<std::size_t>(from_[q].length))
      path_.push_back(from_[q]);
  }

  void Emit(std::size_t s) {
    std::size_t p = s;
    for (auto it = path_.rbegin(); it != path_.rend(); ++it) {
      if (it->length == 1) {
        coder_.Literal(ext_[p]);
      } else {
        coder_.Copy(it->length, it->d);
      }
      p += static_cast<std::size_t>(it->length);
    }
  }

  View ext_;
  MatchFinder& finder_;
  SymbolCoder& coder_;
  std::size_t block_;
  int nice_;
  std::size_t searched_ = 0;
  std::vector<std::uint32_t> price_;
  std::vector<Match> from_;   // the item that reaches each offset most cheaply (length 1: literal)
  std::vector<Match> path_;   // the chosen items, last first
  std::vector<Match> store_;  // the matches of every searched position, in order
  std::vector<std::uint32_t> first_;  // where each position's matches begin in store_
  std::array<std::uint8_t, lzh::SymbolCount> cost_{};  // code lengths at the block's start
  std::array<std::uint8_t, 64> distance_bits_{};
};

}  // namespace

std::vector<std::uint8_t> EncodeStream(const std::uint8_t* data, std::size_t size,
                                       const Options& options) {
  std::vector<std::uint8_t> buffer(ExtendedPrefix + size + ExtendedPadding);
  if (size > 0) std::memcpy(buffer.data() + ExtendedPrefix, data, size);
  return EncodeExtended(buffer, size, options);
}

std::vector<std::uint8_t> EncodeExtended(std::vector<std::uint8_t>& buffer, std::size_t size,
                                         const Options& options) {
  if (buffer.size() < ExtendedPrefix + size + ExtendedPadding)
    throw std::invalid_argument("encode: buffer too small for its input and padding");
  std::memset(buffer.data(), lzh::InitialFill, ExtendedPrefix);
  const View ext{buffer.data(), Start + size};
  MatchFinder finder(options.search, ext.bytes, ext.end, options.max_chain, options.nice_length);
  // The initial spaces are part of the window from the start: matches may copy from them.
  finder.InsertUpTo(Start);
  SymbolCoder coder;
  switch (options.parser) {
    case Parser::Greedy:
      ParseGreedy(ext, finder, coder);
      break;
    case Parser::Lazy:
      ParseLazy(ext, finder, coder, options.nice_length);
      break;
    case Parser::Optimal:
      OptimalParser(ext, finder, coder, options).Run();
      break;
  }
  return coder.Finish();
}

std::vector<std::uint8_t> CompressBuffer(const std::uint8_t* data, std::size_t size, int level) {
  return CompressBuffer(data, size, LevelOptions(level));
}

std::vector<std::uint8_t> CompressBuffer(const std::uint8_t* data, std::size_t size,
                                         const Options& options) {
  if (size > MaxInputSize)
    throw EEncodeException("input of " + std::to_string(size) +
                           " bytes is too large for a container (at most 2147483647)");
  const std::vector<std::uint8_t> stream = EncodeStream(data, size, options);
  std::vector<std::uint8_t> out = ContainerHeader(size);
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

std::vector<std::uint8_t> ContainerHeader(std::size_t size) {
  if (size > MaxInputSize)
    throw EEncodeException("input of " + std::to_string(size) +
                           " bytes is too large for a container (at most 2147483647)");
  std::vector<std::uint8_t> header;
  const std::uint32_t fields[2] = {compress::ContainerMagic, static_cast<std::uint32_t>(size)};
  for (const std::uint32_t field : fields)
    for (int shift = 0; shift < 32; shift += 8)
      header.push_back(static_cast<std::uint8_t>(field >> shift));
  static_assert(sizeof fields == compress::HeaderSize);
  return header;
}

}  // namespace encode
