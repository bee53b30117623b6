// parse_optimal: the optimal parse, block by block, over the matches that the match stream found
// ahead of it.
#include <algorithm>
#include <array>
#include <limits>
#include <span>
#include <vector>

#include "encode/input_window.h"
#include "encode/match_stream.h"
#include "encode/parse.h"

namespace encode {
namespace {

// Cheapest path through a block of positions, each symbol priced with the code length it has in
// the model at the block's start. The code adapts with every symbol, but pricing with the model
// as it stands is what the parse should do: the count a symbol adds makes its own later codes
// shorter by about as much as the larger total makes every other code longer. Parses that priced
// stretches of the block with the lengths an earlier parse led the model to there came out no
// smaller (bench/README.md, "Encode").
//
// With Options::search_covered the block is parsed twice: once as without it (the positions that
// a match of the nice length covers offer nothing), once with their own matches too; both are
// counted bit by bit on a copy of the model, and the one that codes its bytes in fewer bits is
// written. More ways through a block are cheaper by the prices but not always in bits, since the
// code adapts as it goes.
class OptimalParser {
 public:
  OptimalParser(MatchStream& stream, Output& output, const Options& options)
      : stream_(stream),
        output_(output),
        coder_(output.Coder()),
        search_covered_(options.search_covered),
        block_(std::clamp<std::size_t>(static_cast<std::size_t>(std::max(options.block_size, 0)),
                                       64, MatchStream::PieceSize - StepAhead)),
        price_(block_ + lzh::MaxMatch + 1),
        first_(block_ + 1),
        bytes_(block_ + lzh::MaxMatch + 1) {
    for (int h = 0; h < 64; ++h)
      distance_bits_[static_cast<std::size_t>(h)] =
          static_cast<std::uint8_t>(DistanceCost(h << lzh::OffsetLowBits));
  }

  // Parses the whole input; answers how many bytes it had.
  std::uint64_t Run() {
    std::uint64_t p = lzh::InitialSpaces;
    for (;;) {
      stream_.Ready(p, block_ + StepAhead);
      if (p >= stream_.Limit()) break;
      p = Block(p);
      output_.Flush(p - lzh::InitialSpaces);
    }
    return p - lzh::InitialSpaces;
  }

 private:
  static constexpr std::uint32_t Infinite = std::numeric_limits<std::uint32_t>::max();
  // The low bits of a packed price: what the item is (ItemMask less its length).
  static constexpr int ItemBits = 6;
  static constexpr std::uint32_t ItemMask = (1u << ItemBits) - 1;
  static_assert(ItemMask > static_cast<std::uint32_t>(lzh::MaxMatch));

  // Parses from s, writes the items, and answers where the next block starts.
  std::uint64_t Block(std::uint64_t s) {
    end_ =
        static_cast<std::size_t>(std::min<std::uint64_t>(stream_.Limit() - s, block_ + StepAhead));
    const std::size_t searched = std::min(end_, block_);
    const std::size_t finish = Finish(Gather(s, searched, false));
    Path(finish);
    if (search_covered_) {
      const std::uint64_t bits = Count();
      path_.swap(other_);
      // To the same end (which its own searches may fail to reach), the fewer bits; of equals,
      // the way without.
      Gather(s, searched, true);
      if (price_[finish] == Infinite) {
        path_.swap(other_);
      } else {
        Path(finish);
        if (Count() >= bits) path_.swap(other_);
      }
    }
    Emit();
    return s + finish;
  }

  // Takes the matches of the block's positions, offsets 0 up to searched, from the stream (with
  // those of the covered positions when covered), and the bytes as far as an item reaches, and
  // prices the offsets. Answers the furthest offset from s that an item reaches.
  std::size_t Gather(std::uint64_t s, std::size_t searched, bool covered) {
    store_.clear();
    std::size_t reach = searched;
    // Until the first position that was searched, the copy of the match that covers them.
    bool leading = true;
    MatchStream::Run run{};
    for (std::size_t at = 0, k = 0; at < searched; ++at, ++k) {
      if (k == run.count) run = stream_.MatchesFrom(s + at), k = 0;
      first_[at] = static_cast<std::uint32_t>(store_.size());
      const std::span<const std::uint32_t> found = run.Matches(k, covered || leading);
      leading = leading && run.Covered(k);
      if (found.empty()) continue;
      for (const std::uint32_t m : found)
        store_.push_back(m);
      reach = std::max(reach, at + static_cast<std::size_t>(MatchStream::Length(found.back())));
    }
    searched_ = searched;
    first_[searched_] = static_cast<std::uint32_t>(store_.size());
    stream_.CopyBytes(s, reach, bytes_.data());
    Price();
    return reach;
  }

  // The cheapest price of every offset reachable from s, each position priced with the code
  // lengths of its stretch. A price is held packed (Packed): its bits above, below them what the
  // item that reaches the offset is, so that one unsigned minimum both compares and records, and
  // the pricing loop over a match's lengths has no branch. Of equally cheap items the packing
  // keeps the longest, which is the one from the earliest position: the first one offered.
  void Price() {
    std::array<std::uint8_t, lzh::SymbolCount> cost;
    coder_.Model().CodeLengths(cost.data());
    for (int length = lzh::MinMatch; length <= lzh::MaxMatch; ++length)
      match_add_[static_cast<std::size_t>(length)] =
          Packed(cost[static_cast<std::size_t>(length + lzh::MatchSymbolBias)], length);
    for (int byte = 0; byte < lzh::LiteralCount; ++byte)
      literal_add_[static_cast<std::size_t>(byte)] =
          Packed(cost[static_cast<std::size_t>(byte)], 1);
    std::fill(price_.begin(), price_.end(), Infinite);
    price_[0] = 0;
    for (std::size_t at = 0; at < searched_; ++at) {
      const std::uint32_t here = price_[at];
      if (here == Infinite) continue;
      const std::uint32_t base = here & ~ItemMask;
      std::uint32_t* const to = &price_[at];
      to[1] = std::min(to[1], base + literal_add_[bytes_[at]]);
      std::size_t shorter = lzh::MinMatch - 1;
      for (std::uint32_t k = first_[at]; k < first_[at + 1]; ++k) {
        const std::uint32_t m = store_[k];
        const std::uint32_t with_distance =
            base + (static_cast<std::uint32_t>(distance_bits_[static_cast<std::size_t>(
                        MatchStream::Distance(m) >> lzh::OffsetLowBits)])
                    << ItemBits);
        const auto longest = static_cast<std::size_t>(MatchStream::Length(m));
        for (std::size_t length = shorter + 1; length <= longest; ++length)
          to[length] = std::min(to[length], with_distance + match_add_[length]);
        shorter = longest;
      }
    }
  }

  // Where the block ends: where the data ends, or else the reachable offset at or beyond the
  // searched positions that is cheapest per byte covered beyond them, at the
  // block's average price per byte.
  std::size_t Finish(std::size_t reach) const {
    if (stream_.Ended() && searched_ >= end_) return end_;
    const std::size_t boundary = searched_;
    const double per_byte =
        boundary > 0 ? static_cast<double>(Bits(price_[boundary])) / static_cast<double>(boundary)
                     : 8.0;
    double best_score = std::numeric_limits<double>::max();
    std::size_t finish = boundary;
    for (std::size_t q = boundary; q <= reach; ++q) {
      if (price_[q] == Infinite) continue;
      const double score =
          static_cast<double>(Bits(price_[q])) - per_byte * static_cast<double>(q - boundary);
      if (score < best_score) best_score = score, finish = q;
    }
    return finish;
  }

  // A price of bits for an item of length bytes (1: a literal): the longer item is the smaller.
  static std::uint32_t Packed(std::uint32_t bits, int length) {
    return bits << ItemBits | (ItemMask - static_cast<std::uint32_t>(length));
  }
  static std::uint32_t Bits(std::uint32_t packed) { return packed >> ItemBits; }
  static std::size_t ItemLength(std::uint32_t packed) { return ItemMask - (packed & ItemMask); }

  // The items of the cheapest path to finish, last first. A match's distance is that of the
  // first match found at its start that is as long: the one its length was priced with.
  void Path(std::size_t finish) {
    path_.clear();
    std::size_t q = finish;
    while (q > 0) {
      const std::size_t length = ItemLength(price_[q]);
      q -= length;
      int d = 0;
      if (length > 1) {
        std::uint32_t k = first_[q];
        while (static_cast<std::size_t>(MatchStream::Length(store_[k])) < length)
          ++k;
        d = MatchStream::Distance(store_[k]);
      }
      path_.push_back({static_cast<int>(length), d});
    }
  }

  // Counts the path's items on a copy of the coder's model: answers the bits they take, and one
  // more for each item. That extra bit (this count has always taken a leaf's depth one too deep)
  // favours, of two ways that code in nearly as many bits, the one with fewer items; it stays,
  // since the levels that parse both ways were chosen with it and their containers are kept.
  std::uint64_t Count() {
    trial_.CopyFrom(coder_.Model());
    std::uint64_t bits = 0;
    std::size_t at = 0;
    for (auto it = path_.rbegin(); it != path_.rend(); ++it) {
      const int symbol = it->length == 1 ? bytes_[at] : it->length + lzh::MatchSymbolBias;
      bits += trial_.CodeLength(symbol) + 1;
      if (it->length > 1)
        bits += distance_bits_[static_cast<std::size_t>(it->d >> lzh::OffsetLowBits)];
      trial_.UpdateTree(symbol);
      at += static_cast<std::size_t>(it->length);
    }
    return bits;
  }

  void Emit() {
    std::size_t at = 0;
    for (auto it = path_.rbegin(); it != path_.rend(); ++it) {
      if (it->length == 1) {
        coder_.Literal(bytes_[at]);
      } else {
        coder_.Copy(it->length, it->d);
      }
      at += static_cast<std::size_t>(it->length);
    }
  }

  MatchStream& stream_;
  Output& output_;
  SymbolCoder& coder_;
  bool search_covered_;
  std::size_t block_;
  std::size_t searched_ = 0;
  std::size_t end_ = 0;               // offsets from the block's start that the stream holds
  std::vector<std::uint32_t> price_;  // packed: the price and the item that reaches the offset
  std::array<std::uint32_t, lzh::MaxMatch + 1> match_add_{};    // packed price of each length
  std::array<std::uint32_t, lzh::LiteralCount> literal_add_{};  // and of each literal
  std::vector<Match> path_;                                     // the chosen items, last first
  std::vector<Match> other_;                                    // the other way's, last first
  std::vector<std::uint32_t> store_;  // the matches of every searched position, in order, packed
  std::vector<std::uint32_t> first_;  // where each position's matches begin in store_
  std::vector<std::uint8_t> bytes_;   // the block's bytes, as far as an item reaches
  std::array<std::uint8_t, 64> distance_bits_{};
  lzh::OwnedModel trial_;  // where Count counts
};

}  // namespace

std::uint64_t ParseOptimal(ByteSource& source, Output& output, const Options& options) {
  MatchStream stream(source, options, options.threads);
  return OptimalParser(stream, output, options).Run();
}

}  // namespace encode
