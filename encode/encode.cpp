// encode: the three parsers over the match finder, and the container around the stream.
#include "encode/encode.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "decompress/compress.h"
#include "encode/match_finder.h"
#include "encode/symbol_coder.h"

namespace encode {

TOptions LevelOptions(int Level) {
  // Chosen by the figures in bench/README.md: levels 1-2 greedy, 3-4 lazy, 5-9 optimal parsing
  // with ever longer chains.
  switch (std::clamp(Level, MinLevel, MaxLevel)) {
    case 1:
      return {TParser::Greedy, 4, 16, 0};
    case 2:
      return {TParser::Greedy, 16, 32, 0};
    case 3:
      return {TParser::Lazy, 16, 32, 0};
    case 4:
      return {TParser::Lazy, 64, 60, 0};
    case 5:
      return {TParser::Optimal, 16, 60, 2048};
    case 6:
      return {TParser::Optimal, 48, 60, 2048};
    case 7:
      return {TParser::Optimal, 256, 60, 2048};
    case 8:
      return {TParser::Optimal, 1024, 60, 1024};
    default:
      return {TParser::Optimal, 4096, 60, 1024};
  }
}

namespace {

constexpr std::size_t Start = lzh::InitialSpaces;  // extended position of the first input byte

// The decoder's view of the data: its initial spaces, then the input.
std::vector<std::uint8_t> Extended(const std::uint8_t* Data, std::size_t Size) {
  std::vector<std::uint8_t> ext(Start + Size);
  std::memset(ext.data(), lzh::InitialFill, Start);
  if (Size > 0) std::memcpy(ext.data() + Start, Data, Size);
  return ext;
}

void ParseGreedy(const std::vector<std::uint8_t>& ext, TMatchFinder& finder, TSymbolCoder& coder) {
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

void ParseLazy(const std::vector<std::uint8_t>& ext, TMatchFinder& finder, TSymbolCoder& coder,
               int NiceLength) {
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
// the block's start (it adapts within the block, so the prices are estimates; the blocks are short
// enough for that to matter little).
class TOptimalParser {
 public:
  TOptimalParser(const std::vector<std::uint8_t>& Ext, TMatchFinder& Finder, TSymbolCoder& Coder,
                 const TOptions& Options)
      : ext_(Ext),
        finder_(Finder),
        coder_(Coder),
        block_(static_cast<std::size_t>(std::max(Options.BlockSize, 64))),
        nice_(Options.NiceLength),
        price_(block_ + lzh::MaxMatch + 1),
        from_(block_ + lzh::MaxMatch + 1) {}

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
    const std::size_t blockEnd = std::min(end, S + block_);
    coder_.CodeLengths(lengths_);
    for (int d = 0; d < 64; ++d)
      distanceBits_[static_cast<std::size_t>(d)] =
          static_cast<std::uint8_t>(DistanceBits(d << lzh::OffsetLowBits));

    std::fill(price_.begin(), price_.end(), Infinite);
    price_[0] = 0;
    std::size_t reach = 0;  // furthest offset from S that a path reaches
    std::size_t stop = blockEnd;
    std::array<TMatch, lzh::MaxMatch> matches;
    for (std::size_t i = S; i < stop; ++i) {
      const std::size_t at = i - S;
      const std::uint32_t base = price_[at];
      const int count = finder_.FindAll(i, matches.data());
      if (base == Infinite) continue;  // inside a match that ended the block (see below)
      Relax(at + 1, base + lengths_[ext_[i]], 1, 0);
      int shorter = lzh::MinMatch - 1;
      for (int k = 0; k < count; ++k) {
        const TMatch& m = matches[static_cast<std::size_t>(k)];
        const std::uint32_t withDistance =
            base + distanceBits_[static_cast<std::size_t>(m.D >> lzh::OffsetLowBits)];
        for (int length = shorter + 1; length <= m.Length; ++length)
          Relax(at + static_cast<std::size_t>(length),
                withDistance + lengths_[static_cast<std::size_t>(length + lzh::MatchSymbolBias)],
                length, m.D);
        shorter = m.Length;
      }
      reach = std::max(reach, at + static_cast<std::size_t>(count > 0 ? shorter : 1));
      // A match of the nice length is taken as it stands: the block ends where it ends, and the
      // positions it covers are only inserted, never searched.
      if (count > 0 && shorter >= nice_) {
        stop = i + 1;
        reach = at + static_cast<std::size_t>(shorter);
        break;
      }
    }
    // Where to end: the block's end if nothing crosses it; otherwise the reachable end that is
    // cheapest per byte covered beyond the block's end, at the block's average price per byte.
    std::size_t finish = std::min(reach, end - S);
    if (stop == blockEnd && blockEnd < end) {
      const std::size_t boundary = blockEnd - S;
      const double perByte =
          boundary > 0 ? static_cast<double>(price_[boundary]) / static_cast<double>(boundary)
                       : 8.0;
      double bestScore = std::numeric_limits<double>::max();
      for (std::size_t q = boundary; q <= reach; ++q) {
        if (price_[q] == Infinite) continue;
        const double score =
            static_cast<double>(price_[q]) - perByte * static_cast<double>(q - boundary);
        if (score < bestScore) bestScore = score, finish = q;
      }
    }
    Emit(S, finish);
    const std::size_t next = S + finish;
    finder_.InsertUpTo(next);
    return next;
  }

  void Relax(std::size_t To, std::uint32_t Price, int Length, int D) {
    if (Price < price_[To]) {
      price_[To] = Price;
      from_[To] = {Length, D};
    }
  }

  // Writes the items of the cheapest path from S to S + Finish.
  void Emit(std::size_t S, std::size_t Finish) {
    path_.clear();
    for (std::size_t q = Finish; q > 0; q -= static_cast<std::size_t>(from_[q].Length))
      path_.push_back(from_[q]);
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

  const std::vector<std::uint8_t>& ext_;
  TMatchFinder& finder_;
  TSymbolCoder& coder_;
  std::size_t block_;
  int nice_;
  std::vector<std::uint32_t> price_;
  std::vector<TMatch> from_;  // the item that reaches each offset most cheaply (Length 1: literal)
  std::vector<TMatch> path_;
  std::array<std::uint8_t, lzh::SymbolCount> lengths_{};
  std::array<std::uint8_t, 64> distanceBits_{};
};

}  // namespace

std::vector<std::uint8_t> EncodeStream(const std::uint8_t* Data, std::size_t Size,
                                       const TOptions& Options) {
  const std::vector<std::uint8_t> ext = Extended(Data, Size);
  TMatchFinder finder(ext.data(), ext.size(), Options.MaxChain, Options.NiceLength);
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
  std::vector<std::uint8_t> out;
  out.reserve(compress::HeaderSize + stream.size());
  const std::uint32_t fields[2] = {compress::ContainerMagic, static_cast<std::uint32_t>(Size)};
  for (const std::uint32_t field : fields)
    for (int shift = 0; shift < 32; shift += 8)
      out.push_back(static_cast<std::uint8_t>(field >> shift));
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

}  // namespace encode
