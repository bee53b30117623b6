// encode: the three parsers over the match finder, and the container around the stream.
#include "encode/encode.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "decompress/compress.h"
#include "encode/match_finder.h"
#include "encode/match_stream.h"
#include "encode/symbol_coder.h"

namespace encode {

Options LevelOptions(int level) {
  // Chosen by the figures in bench/README.md ("Encode"): each level is at least as small as the
  // one below it. Hash chains stop at the nice length, so a short one makes them fast but misses
  // the longer matches further back; binary trees find every improving match in few steps, which
  // is what the optimal parser needs. Their depth matters only on cyclic data, where 256 finds
  // the far repeats among many near candidates. Above the default, the positions inside the
  // longest matches are searched too and each block parsed both ways (0.3 % smaller on text,
  // half the speed).
  switch (std::clamp(level, MinLevel, MaxLevel)) {
    case 1:
      return {Parser::Greedy, Search::Chains, 4, 16, 0};
    case 2:
      return {Parser::Lazy, Search::Chains, 16, 32, 0};
    case 3:
      return {Parser::Lazy, Search::Chains, 64, 60, 0};
    case 4:
      return {Parser::Optimal, Search::Chains, 16, 32, 2048};
    case 5:
      return {Parser::Optimal, Search::Chains, 64, 60, 2048};
    case 6:
      return {Parser::Optimal, Search::Tree, 256, 60, 2048};
    case 7:
      return {Parser::Optimal, Search::Tree, 256, 60, 2048, true};
    case 8:
      return {Parser::Optimal, Search::Tree, 1024, 60, 2048, true};
    default:
      return {Parser::Optimal, Search::Tree, 4096, 60, 2048, true};
  }
}

namespace {

constexpr std::size_t Start = lzh::InitialSpaces;  // extended position of the first input byte

// For the greedy and lazy parsers, the input as the decoder's window sees it: the initial spaces,
// then the input, streamed through a buffer that keeps at least the window behind the position
// being parsed and slides its bytes down, by a multiple of the finder's slots, when the parse
// needs more ahead than it holds.
class Window {
 public:
  // The most that a parse step asks to see ahead of its position.
  static constexpr std::size_t MaxAhead = 1 << 16;

  explicit Window(ByteSource& source)
      : source_(source), buffer_(Capacity + MatchFinder::ReadPadding) {
    std::memset(buffer_.data(), lzh::InitialFill, Start);
    end_ = Start;
    Fill();
  }

  const std::uint8_t* Bytes() const { return buffer_.data(); }
  // Just behind the last byte held; the input's end once Ended().
  std::size_t End() const { return end_; }
  bool Ended() const { return ended_; }
  // Input bytes before buffer position p.
  std::uint64_t InputBefore(std::size_t p) const { return base_ + p - Start; }

  // Makes bytes p to p + ahead - 1 available where the input has them; answers by how many
  // positions everything moved down (0 when nothing moved).
  std::size_t Ensure(std::size_t p, std::size_t ahead) {
    if (ended_ || p + ahead <= end_) return 0;
    std::size_t shift = 0;
    if (p > History) {
      shift = (p - History) / SlotCount * SlotCount;
      std::memmove(buffer_.data(), buffer_.data() + shift, end_ - shift);
      end_ -= shift;
      base_ += shift;
    }
    Fill();
    return shift;
  }

 private:
  // Behind the parse position: the window, and a little more.
  static constexpr std::size_t History = lzh::WindowSize + 64;
  static constexpr std::size_t Capacity =
      History + SlotCount + 2 * MaxAhead + (std::size_t{1} << 20);

  void Fill() {
    while (!ended_ && end_ < Capacity) {
      const std::size_t got = source_.Read(buffer_.data() + end_, Capacity - end_);
      if (got == 0) ended_ = true;
      end_ += got;
      if (InputBefore(end_) > MaxInputSize) throw InputTooLong();
    }
    std::memset(buffer_.data() + end_, 0, MatchFinder::ReadPadding);
  }

  ByteSource& source_;
  std::vector<std::uint8_t> buffer_;
  std::size_t end_ = 0;
  std::uint64_t base_ = 0;  // extended position of the buffer's first byte
  bool ended_ = false;
};

// Where the coder's bytes go, and the progress.
class Output {
 public:
  Output(ByteSink& sink, Progress* progress, std::uint64_t total)
      : sink_(sink), progress_(progress), total_(total) {}

  SymbolCoder& Coder() { return coder_; }

  // Passes the coder's bytes on and tells the progress that coded input bytes are coded.
  void Flush(std::uint64_t coded) {
    std::vector<std::uint8_t>& bytes = coder_.Bytes();
    if (!bytes.empty()) sink_.Write(bytes.data(), bytes.size());
    bytes.clear();
    if (progress_) progress_->Coded(coded, total_);
  }

  void Finish(std::uint64_t coded) {
    const std::vector<std::uint8_t> last = coder_.Finish();
    if (!last.empty()) sink_.Write(last.data(), last.size());
    if (progress_) progress_->Coded(coded, total_);
  }

 private:
  SymbolCoder coder_;
  ByteSink& sink_;
  Progress* progress_;
  std::uint64_t total_;
};

// What the greedy and lazy parsers work with: the window, the finder over it, and the output.
class Context {
 public:
  Context(ByteSource& source, Output& output, const Options& options)
      : window_(source),
        finder_(options.search, window_.Bytes(), window_.End(), options.max_chain,
                options.nice_length),
        output_(output) {
    // The initial spaces are part of the window from the start: matches may copy from them.
    finder_.InsertUpTo(Start);
  }

  // Has bytes p to p + ahead - 1 at hand where the input has them, and passes the coder's bytes
  // on; answers p where the bytes now stand.
  std::size_t Ready(std::size_t p, std::size_t ahead) {
    if (window_.Ended() || p + ahead <= window_.End()) return p;
    const std::size_t shift = window_.Ensure(p, ahead);
    finder_.Moved(shift, window_.Bytes(), window_.End());
    output_.Flush(window_.InputBefore(p - shift));
    return p - shift;
  }

  void Finish() { output_.Finish(InputSize()); }

  const std::uint8_t* Bytes() const { return window_.Bytes(); }
  std::size_t End() const { return window_.End(); }
  std::uint64_t InputSize() const { return window_.InputBefore(window_.End()); }
  MatchFinder& Finder() { return finder_; }
  SymbolCoder& Coder() { return output_.Coder(); }

 private:
  Window window_;
  MatchFinder finder_;
  Output& output_;
};

constexpr std::size_t StepAhead = 2 * lzh::MaxMatch + 2;

void ParseGreedy(Context& ctx) {
  MatchFinder& finder = ctx.Finder();
  SymbolCoder& coder = ctx.Coder();
  std::size_t p = ctx.Ready(Start, StepAhead);
  while (p < ctx.End()) {
    const Match m = finder.FindLongest(p);
    if (m.length >= lzh::MinMatch) {
      coder.Copy(m.length, m.d);
      p += static_cast<std::size_t>(m.length);
      finder.InsertUpTo(p);
    } else {
      coder.Literal(ctx.Bytes()[p]);
      ++p;
    }
    p = ctx.Ready(p, StepAhead);
  }
}

void ParseLazy(Context& ctx, int nice_length) {
  MatchFinder& finder = ctx.Finder();
  SymbolCoder& coder = ctx.Coder();
  std::size_t p = ctx.Ready(Start, StepAhead);
  Match current = p < ctx.End() ? finder.FindLongest(p) : Match{};
  while (p < ctx.End()) {
    if (current.length < lzh::MinMatch) {
      coder.Literal(ctx.Bytes()[p]);
      p = ctx.Ready(p + 1, StepAhead);
      if (p < ctx.End()) current = finder.FindLongest(p);
      continue;
    }
    if (current.length < nice_length && p + 1 < ctx.End()) {
      // One byte later there may be a longer match: then this byte goes as a literal.
      const Match next = finder.FindLongest(p + 1);
      if (next.length > current.length) {
        coder.Literal(ctx.Bytes()[p]);
        p = ctx.Ready(p + 1, StepAhead);
        current = next;
        continue;
      }
    }
    coder.Copy(current.length, current.d);
    p += static_cast<std::size_t>(current.length);
    finder.InsertUpTo(p);
    p = ctx.Ready(p, StepAhead);
    if (p < ctx.End()) current = finder.FindLongest(p);
  }
}

// Copies the whole state of a model (tree and decode table) into another.
void CopyModel(const lzh::Model& from, lzh::Model& to) {
  std::memcpy(to.Freq, from.Freq, sizeof(std::uint16_t) * lzh::FreqSize);
  std::memcpy(to.Parent, from.Parent, sizeof(std::uint16_t) * lzh::ParentSize);
  std::memcpy(to.Child, from.Child, sizeof(std::uint16_t) * lzh::ChildSize);
  std::memcpy(to.CodePath, from.CodePath, sizeof from.CodePath);
  std::memcpy(to.CodeTable, from.CodeTable, sizeof from.CodeTable);
  std::memcpy(to.NodeDepth, from.NodeDepth, sizeof from.NodeDepth);
  std::memcpy(to.NodeCode, from.NodeCode, sizeof from.NodeCode);
}

// The depth of one symbol's leaf.
unsigned SymbolDepth(const lzh::Model& model, int symbol) {
  unsigned depth = 0;
  for (unsigned n = model.Parent[symbol + lzh::NodeCount];
       n != static_cast<unsigned>(lzh::RootNode); n = model.Parent[n])
    ++depth;
  return depth + 1;
}

// The code length of every symbol in a model: the depth of its leaf.
void ModelCodeLengths(const lzh::Model& model, std::uint8_t* lengths) {
  // A parent always stands above its children in the array (it outweighs each of them and Freq
  // is ordered), so one pass from the root down gives every node's depth.
  const std::uint16_t* const parent = model.Parent;
  std::array<std::uint8_t, lzh::NodeCount> depth;
  depth[lzh::RootNode] = 0;
  for (int n = lzh::RootNode - 1; n >= 0; --n)
    depth[static_cast<std::size_t>(n)] = static_cast<std::uint8_t>(depth[parent[n]] + 1);
  for (int s = 0; s < lzh::SymbolCount; ++s)
    lengths[s] = depth[parent[s + lzh::NodeCount]];
}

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
                                       64, MatchStream::PieceSize - Ahead)),
        price_(block_ + lzh::MaxMatch + 1),
        first_(block_ + 1),
        bytes_(block_ + lzh::MaxMatch + 1) {
    for (int h = 0; h < 64; ++h)
      distance_bits_[static_cast<std::size_t>(h)] =
          static_cast<std::uint8_t>(DistanceBits(h << lzh::OffsetLowBits));
  }

  // Parses the whole input; answers how many bytes it had.
  std::uint64_t Run() {
    std::uint64_t p = Start;
    for (;;) {
      stream_.Ready(p, block_ + Ahead);
      if (p >= stream_.Limit()) break;
      p = Block(p);
      output_.Flush(p - Start);
    }
    return p - Start;
  }

 private:
  static constexpr std::uint32_t Infinite = std::numeric_limits<std::uint32_t>::max();
  // The low bits of a packed price: what the item is (ItemMask less its length).
  static constexpr int ItemBits = 6;
  static constexpr std::uint32_t ItemMask = (1u << ItemBits) - 1;
  static_assert(ItemMask > static_cast<std::uint32_t>(lzh::MaxMatch));
  // What a block needs beyond its positions: the bytes that its last match covers, and more.
  static constexpr std::size_t Ahead = 2 * lzh::MaxMatch + 2;

  // Parses from s, writes the items, and answers where the next block starts.
  std::uint64_t Block(std::uint64_t s) {
    end_ = static_cast<std::size_t>(std::min<std::uint64_t>(stream_.Limit() - s, block_ + Ahead));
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
    ModelCodeLengths(coder_.Model(), cost.data());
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

  // Counts the path's items on a copy of the coder's model: answers the bits they take.
  std::uint64_t Count() {
    CopyModel(coder_.Model(), trial_);
    std::uint64_t bits = 0;
    std::size_t at = 0;
    for (auto it = path_.rbegin(); it != path_.rend(); ++it) {
      const int symbol = it->length == 1 ? bytes_[at] : it->length + lzh::MatchSymbolBias;
      bits += SymbolDepth(trial_, symbol);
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

// Bytes from memory.
class MemorySource : public ByteSource {
 public:
  MemorySource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::size_t Read(std::uint8_t* buffer, std::size_t count) override {
    const std::size_t n = std::min(count, size_ - at_);
    if (n > 0) std::memcpy(buffer, data_ + at_, n);
    at_ += n;
    return n;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

class VectorSink : public ByteSink {
 public:
  void Write(const std::uint8_t* bytes, std::size_t count) override {
    bytes_.insert(bytes_.end(), bytes, bytes + count);
  }
  std::vector<std::uint8_t> bytes_;
};

EEncodeException TooLarge(std::uint64_t size) {
  return EEncodeException("input of " + std::to_string(size) +
                          " bytes is too large for a container (at most 2147483647)");
}

}  // namespace

std::uint64_t EncodeStreamed(ByteSource& source, ByteSink& sink, const Options& options,
                             Progress* progress, std::uint64_t total) {
  Output output(sink, progress, total);
  if (options.parser == Parser::Optimal) {
    MatchStream stream(source, options, options.threads);
    const std::uint64_t size = OptimalParser(stream, output, options).Run();
    output.Finish(size);
    return size;
  }
  Context ctx(source, output, options);
  if (options.parser == Parser::Greedy) {
    ParseGreedy(ctx);
  } else {
    ParseLazy(ctx, options.nice_length);
  }
  ctx.Finish();
  return ctx.InputSize();
}

std::vector<std::uint8_t> EncodeStream(const std::uint8_t* data, std::size_t size,
                                       const Options& options) {
  MemorySource source(data, size);
  VectorSink sink;
  EncodeStreamed(source, sink, options);
  return std::move(sink.bytes_);
}

std::vector<std::uint8_t> CompressBuffer(const std::uint8_t* data, std::size_t size, int level) {
  return CompressBuffer(data, size, LevelOptions(level));
}

std::vector<std::uint8_t> CompressBuffer(const std::uint8_t* data, std::size_t size,
                                         const Options& options) {
  if (size > MaxInputSize) throw TooLarge(size);
  std::vector<std::uint8_t> out = ContainerHeader(size);
  const std::vector<std::uint8_t> stream = EncodeStream(data, size, options);
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

std::vector<std::uint8_t> ContainerHeader(std::uint64_t size) {
  if (size > MaxInputSize) throw TooLarge(size);
  const auto header = container::WriteHeader(static_cast<std::int32_t>(size));
  return std::vector<std::uint8_t>(header.begin(), header.end());
}

}  // namespace encode
