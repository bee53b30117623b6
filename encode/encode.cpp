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

TOptions LevelOptions(int Level) {
  // Chosen by the figures in bench/README.md. Levels 1-5 search hash chains of limited depth,
  // which misses far repeats when many near candidates share their first bytes (cyclic lines of
  // a log, say); levels 6-9 search binary trees deep enough for those too, at about the same cost
  // as shallow ones on ordinary data.
  switch (std::clamp(Level, MinLevel, MaxLevel)) {
    case 1:
      return {TParser::Greedy, TSearch::Chains, 4, 16, 0};
    case 2:
      return {TParser::Greedy, TSearch::Chains, 16, 32, 0};
    case 3:
      return {TParser::Lazy, TSearch::Chains, 16, 32, 0};
    case 4:
      return {TParser::Lazy, TSearch::Chains, 64, 60, 0};
    case 5:
      return {TParser::Optimal, TSearch::Chains, 16, 32, 2048};
    case 6:
      return {TParser::Optimal, TSearch::Tree, 256, 60, 2048};
    case 7:
      return {TParser::Optimal, TSearch::Tree, 1024, 60, 2048};
    case 8:
      return {TParser::Optimal, TSearch::Tree, 4096, 60, 2048};
    default:
      return {TParser::Optimal, TSearch::Tree, 4096, 60, 1024};
  }
}

namespace {

constexpr std::size_t Start = ExtendedPrefix;  // extended position of the first input byte
static_assert(ExtendedPadding >= TMatchFinder::ReadPadding);

// The extended data: the bytes, and the end of the input in extended positions.
struct TView {
  const std::uint8_t* bytes;
  std::size_t end;
  std::uint8_t operator[](std::size_t P) const { return bytes[P]; }
  std::size_t size() const { return end; }
};

void ParseGreedy(TView ext, TMatchFinder& finder, TSymbolCoder& coder) {
  std::size_t p = Start;
  while (p < ext.size()) {
    const TMatch m = finder.FindLongest(p);
    if (m.Length >= lzh::MinMatch) {
      coder.Match(m.Length, m.D);
      p += static_cast<std::size_t>(m.Length);
      finder.InsertUpTo(p);
    } else {
      coder.Literal(ext[p]);
      ++p;
    }
  }
}

void ParseLazy(TView ext, TMatchFinder& finder, TSymbolCoder& coder, int NiceLength) {
  std::size_t p = Start;
  TMatch current = p < ext.size() ? finder.FindLongest(p) : TMatch{};
  while (p < ext.size()) {
    if (current.Length < lzh::MinMatch) {
      coder.Literal(ext[p]);
      ++p;
      if (p < ext.size()) current = finder.FindLongest(p);
      continue;
    }
    if (current.Length < NiceLength && p + 1 < ext.size()) {
      // One byte later there may be a longer match: then this byte goes as a literal.
      const TMatch next = finder.FindLongest(p + 1);
      if (next.Length > current.Length) {
        coder.Literal(ext[p]);
        ++p;
        current = next;
        continue;
      }
    }
    coder.Match(current.Length, current.D);
    p += static_cast<std::size_t>(current.Length);
    finder.InsertUpTo(p);
    if (p < ext.size()) current = finder.FindLongest(p);
  }
}

// Cheapest path through a block of positions, priced with the code lengths that the model has at
// the block's start. The model adapts within the block, so the prices are estimates; measured,
// the blocks' size hardly matters (512 to 16384 bytes within 0.1%), and neither did pricing each
// block a second time with the lengths its first path would lead to.
class TOptimalParser {
 public:
  TOptimalParser(TView Ext, TMatchFinder& Finder, TSymbolCoder& Coder, const TOptions& Options)
      : ext_(Ext),
        finder_(Finder),
        coder_(Coder),
        block_(static_cast<std::size_t>(std::max(Options.BlockSize, 64))),
        nice_(Options.NiceLength),
        price_(block_ + lzh::MaxMatch + 1),
        from_(block_ + lzh::MaxMatch + 1),
        first_(block_ + 1) {
    for (int h = 0; h < 64; ++h)
      distanceBits_[static_cast<std::size_t>(h)] =
          static_cast<std::uint8_t>(DistanceBits(h << lzh::OffsetLowBits));
  }

  void Run() {
    std::size_t p = Start;
    while (p < ext_.size())
      p = Block(p);
  }

 private:
  static constexpr std::uint32_t Infinite = std::numeric_limits<std::uint32_t>::max();

  // Parses from S, writes the items, and answers where the next block starts.
  std::size_t Block(std::size_t S) {
    const std::size_t end = ext_.size();
    const std::size_t reach = Gather(S, std::min(end, S + block_));
    coder_.CodeLengths(cost_);
    Price(S);
    const std::size_t finish = Finish(S, reach);
    Path(finish);
    Emit(S);
    const std::size_t next = S + finish;
    finder_.InsertUpTo(next);
    return next;
  }

  // Finds the matches of every position from S up to BlockEnd. The positions that a match of
  // the nice length covers are only inserted, never searched: that match is as good as taken.
  // Answers the furthest offset from S that an item reaches.
  std::size_t Gather(std::size_t S, std::size_t BlockEnd) {
    store_.clear();
    std::size_t reach = BlockEnd - S;
    std::array<TMatch, lzh::MaxMatch> found;
    for (std::size_t i = S; i < BlockEnd; ++i) {
      first_[i - S] = static_cast<std::uint32_t>(store_.size());
      const int count = finder_.FindAll(i, found.data());
      if (count == 0) continue;
      store_.insert(store_.end(), found.begin(), found.begin() + count);
      const auto longest =
          static_cast<std::size_t>(found[static_cast<std::size_t>(count - 1)].Length);
      reach = std::max(reach, i - S + longest);
      if (longest >= static_cast<std::size_t>(nice_)) {
        const std::size_t covered = std::min(BlockEnd, i + longest);
        while (++i < covered) {
          first_[i - S] = static_cast<std::uint32_t>(store_.size());
          finder_.InsertUpTo(i + 1);
        }
        --i;
      }
    }
    searched_ = BlockEnd - S;
    first_[searched_] = static_cast<std::uint32_t>(store_.size());
    return reach;
  }

  // The cheapest price in bits of every offset reachable from S.
  void Price(std::size_t S) {
    std::fill(price_.begin(), price_.end(), Infinite);
    price_[0] = 0;
    for (std::size_t at = 0; at < searched_; ++at) {
      const std::uint32_t base = price_[at];
      if (base == Infinite) continue;
      Relax(at + 1, base + cost_[ext_[S + at]], 1, 0);
      int shorter = lzh::MinMatch - 1;
      for (std::uint32_t k = first_[at]; k < first_[at + 1]; ++k) {
        const TMatch& m = store_[k];
        const std::uint32_t withDistance =
            base + distanceBits_[static_cast<std::size_t>(m.D >> lzh::OffsetLowBits)];
        for (int length = shorter + 1; length <= m.Length; ++length)
          Relax(at + static_cast<std::size_t>(length),
                withDistance + cost_[static_cast<std::size_t>(length + lzh::MatchSymbolBias)],
                length, m.D);
        shorter = m.Length;
      }
    }
  }

  // Where the block ends: where the data ends, or else the reachable offset at or beyond the
  // searched positions that is cheapest per byte covered beyond them, at the
  // block's average price per byte.
  std::size_t Finish(std::size_t S, std::size_t Reach) const {
    const std::size_t end = ext_.size() - S;
    if (searched_ >= end) return end;
    const std::size_t boundary = searched_;
    const double perByte =
        boundary > 0 ? static_cast<double>(price_[boundary]) / static_cast<double>(boundary) : 8.0;
    double bestScore = std::numeric_limits<double>::max();
    std::size_t finish = boundary;
    for (std::size_t q = boundary; q <= Reach; ++q) {
      if (price_[q] == Infinite) continue;
      const double score =
          static_cast<double>(price_[q]) - perByte * static_cast<double>(q - boundary);
      if (score < bestScore) bestScore = score, finish = q;
    }
    return finish;
  }

  void Relax(std::size_t To, std::uint32_t Price, int Length, int D) {
    if (Price < price_[To]) {
      price_[To] = Price;
      from_[To] = {Length, D};
    }
  }

  // The items of the cheapest path to Finish, last first.
  void Path(std::size_t Finish) {
    path_.clear();
    for (std::size_t q = Finish; q > 0; q -= static_cast<std::size_t>(from_[q].Length))
      path_.push_back(from_[q]);
  }

  void Emit(std::size_t S) {
    std::size_t p = S;
    for (auto it = path_.rbegin(); it != path_.rend(); ++it) {
      if (it->Length == 1) {
        coder_.Literal(ext_[p]);
      } else {
        coder_.Match(it->Length, it->D);
      }
      p += static_cast<std::size_t>(it->Length);
    }
  }

  TView ext_;
  TMatchFinder& finder_;
  TSymbolCoder& coder_;
  std::size_t block_;
  int nice_;
  std::size_t searched_ = 0;
  std::vector<std::uint32_t> price_;
  std::vector<TMatch> from_;   // the item that reaches each offset most cheaply (Length 1: literal)
  std::vector<TMatch> path_;   // the chosen items, last first
  std::vector<TMatch> store_;  // the matches of every searched position, in order
  std::vector<std::uint32_t> first_;  // where each position's matches begin in store_
  std::array<std::uint8_t, lzh::SymbolCount> cost_{};  // code lengths at the block's start
  std::array<std::uint8_t, 64> distanceBits_{};
};

}  // namespace

std::vector<std::uint8_t> EncodeStream(const std::uint8_t* Data, std::size_t Size,
                                       const TOptions& Options) {
  std::vector<std::uint8_t> buffer(ExtendedPrefix + Size + ExtendedPadding);
  if (Size > 0) std::memcpy(buffer.data() + ExtendedPrefix, Data, Size);
  return EncodeExtended(buffer, Size, Options);
}

std::vector<std::uint8_t> EncodeExtended(std::vector<std::uint8_t>& Buffer, std::size_t Size,
                                         const TOptions& Options) {
  if (Buffer.size() < ExtendedPrefix + Size + ExtendedPadding)
    throw std::invalid_argument("encode: buffer too small for its input and padding");
  std::memset(Buffer.data(), lzh::InitialFill, ExtendedPrefix);
  const TView ext{Buffer.data(), Start + Size};
  TMatchFinder finder(Options.Search, ext.bytes, ext.end, Options.MaxChain, Options.NiceLength);
  // The initial spaces are part of the window from the start: matches may copy from them.
  finder.InsertUpTo(Start);
  TSymbolCoder coder;
  switch (Options.Parser) {
    case TParser::Greedy:
      ParseGreedy(ext, finder, coder);
      break;
    case TParser::Lazy:
      ParseLazy(ext, finder, coder, Options.NiceLength);
      break;
    case TParser::Optimal:
      TOptimalParser(ext, finder, coder, Options).Run();
      break;
  }
  return coder.Finish();
}

std::vector<std::uint8_t> CompressBuffer(const std::uint8_t* Data, std::size_t Size, int Level) {
  return CompressBuffer(Data, Size, LevelOptions(Level));
}

std::vector<std::uint8_t> CompressBuffer(const std::uint8_t* Data, std::size_t Size,
                                         const TOptions& Options) {
  if (Size > MaxInputSize)
    throw EEncodeException("input of " + std::to_string(Size) +
                           " bytes is too large for a container (at most 2147483647)");
  const std::vector<std::uint8_t> stream = EncodeStream(Data, Size, Options);
  std::vector<std::uint8_t> out = ContainerHeader(Size);
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

std::vector<std::uint8_t> ContainerHeader(std::size_t Size) {
  if (Size > MaxInputSize)
    throw EEncodeException("input of " + std::to_string(Size) +
                           " bytes is too large for a container (at most 2147483647)");
  std::vector<std::uint8_t> header;
  const std::uint32_t fields[2] = {compress::ContainerMagic, static_cast<std::uint32_t>(Size)};
  for (const std::uint32_t field : fields)
    for (int shift = 0; shift < 32; shift += 8)
      header.push_back(static_cast<std::uint8_t>(field >> shift));
  static_assert(sizeof fields == compress::HeaderSize);
  return header;
}

}  // namespace encode
