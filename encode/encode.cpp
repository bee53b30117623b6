// encode: the three parsers over the match finder, and the container around the stream.
#include "encode/encode.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "decompress/compress.h"
#include "encode/match_finder.h"
#include "encode/symbol_coder.h"

namespace encode {

Options LevelOptions(int level) {
  // Chosen by the figures in bench/README.md ("Encode"): each level is at least as small as the
  // one below it. Hash chains stop at the nice length, so a short one makes them fast but misses
  // the longer matches further back; binary trees find every improving match in few steps, which
  // is what the optimal parser needs. Their depth matters only on cyclic data, where 256 finds
  // the far repeats among many near candidates; more gains next to nothing, and so do more
  // passes per block, which came out 0.01% larger as often as smaller: no level uses them.
  switch (std::clamp(level, MinLevel, MaxLevel)) {
    case 1:
      return {Parser::Greedy, Search::Chains, 4, 16, 0, 1};
    case 2:
      return {Parser::Lazy, Search::Chains, 16, 32, 0, 1};
    case 3:
      return {Parser::Lazy, Search::Chains, 64, 60, 0, 1};
    case 4:
      return {Parser::Optimal, Search::Chains, 16, 32, 2048, 1};
    case 5:
      return {Parser::Optimal, Search::Chains, 64, 60, 2048, 1};
    case 6:
      return {Parser::Optimal, Search::Tree, 256, 60, 2048, 1};
    case 7:
      return {Parser::Optimal, Search::Tree, 1024, 60, 2048, 1};
    case 8:
      return {Parser::Optimal, Search::Tree, 2048, 60, 2048, 1};
    default:
      return {Parser::Optimal, Search::Tree, 4096, 60, 2048, 1};
  }
}

namespace {

constexpr std::size_t Start = lzh::InitialSpaces;  // extended position of the first input byte

// The input as the decoder's window sees it: the initial spaces, then the input, streamed through
// a buffer that keeps at least the window behind the position being parsed and slides its bytes
// down, by a multiple of the finder's slots, when the parse needs more ahead than it holds.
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
      if (InputBefore(end_) > MaxInputSize)
        throw EEncodeException("input of more than 2147483647 bytes is too large for a container");
    }
    std::memset(buffer_.data() + end_, 0, MatchFinder::ReadPadding);
  }

  ByteSource& source_;
  std::vector<std::uint8_t> buffer_;
  std::size_t end_ = 0;
  std::uint64_t base_ = 0;  // extended position of the buffer's first byte
  bool ended_ = false;
};

// What every parser works with: the window, the finder over it, the coder, and where the coder's
// bytes and the progress go.
class Context {
 public:
  Context(ByteSource& source, ByteSink& sink, const Options& options, Progress* progress,
          std::uint64_t total)
      : window_(source),
        finder_(options.search, window_.Bytes(), window_.End(), options.max_chain,
                options.nice_length),
        sink_(sink),
        progress_(progress),
        total_(total) {
    // The initial spaces are part of the window from the start: matches may copy from them.
    finder_.InsertUpTo(Start);
  }

  // Has bytes p to p + ahead - 1 at hand where the input has them, and passes the coder's bytes
  // on; answers p where the bytes now stand.
  std::size_t Ready(std::size_t p, std::size_t ahead) {
    if (window_.Ended() || p + ahead <= window_.End()) return p;
    const std::size_t shift = window_.Ensure(p, ahead);
    finder_.Moved(shift, window_.Bytes(), window_.End());
    Flush(p - shift);
    return p - shift;
  }

  // Passes the coder's bytes on and tells the progress.
  void Flush(std::size_t p) {
    std::vector<std::uint8_t>& bytes = coder_.Bytes();
    if (!bytes.empty()) sink_.Write(bytes.data(), bytes.size());
    bytes.clear();
    if (progress_) progress_->Coded(window_.InputBefore(p), total_);
  }

  void Finish() {
    const std::vector<std::uint8_t> last = coder_.Finish();
    if (!last.empty()) sink_.Write(last.data(), last.size());
    if (progress_) progress_->Coded(window_.InputBefore(window_.End()), total_);
  }

  const std::uint8_t* Bytes() const { return window_.Bytes(); }
  std::size_t End() const { return window_.End(); }
  std::uint64_t InputSize() const { return window_.InputBefore(window_.End()); }
  MatchFinder& Finder() { return finder_; }
  SymbolCoder& Coder() { return coder_; }

 private:
  Window window_;
  MatchFinder finder_;
  SymbolCoder coder_;
  ByteSink& sink_;
  Progress* progress_;
  std::uint64_t total_;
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

// The depth of one symbol's leaf.
unsigned SymbolDepth(const lzh::Model& model, int symbol) {
  unsigned depth = 0;
  for (unsigned n = model.Parent[symbol + lzh::NodeCount];
       n != static_cast<unsigned>(lzh::RootNode); n = model.Parent[n])
    ++depth;
  return depth + 1;
}

// Cheapest path through a block of positions, by the code lengths the symbols will have. The
// first pass prices the whole block with the lengths the model has at its start. The code adapts
// with every symbol, so each further pass prices each stretch of the block (Stretch positions)
// with the lengths that the previous pass's items led the model to there; every pass's items are
// counted on a copy of the model, bit by bit, and the cheapest path is the one written. So a
// symbol that the block uses much is priced as cheap as it will become.
class OptimalParser {
 public:
  OptimalParser(Context& ctx, const Options& options)
      : ctx_(ctx),
        finder_(ctx.Finder()),
        coder_(ctx.Coder()),
        block_(std::clamp<std::size_t>(static_cast<std::size_t>(std::max(options.block_size, 0)),
                                       64, Window::MaxAhead - 2 * lzh::MaxMatch)),
        passes_(std::clamp(options.passes, 1, 8)),
        nice_(options.nice_length),
        price_(block_ + lzh::MaxMatch + 1),
        from_(block_ + lzh::MaxMatch + 1),
        first_(block_ + 1),
        lengths_((block_ / Stretch + 2) * lzh::SymbolCount) {
    for (int h = 0; h < 64; ++h)
      distance_bits_[static_cast<std::size_t>(h)] =
          static_cast<std::uint8_t>(DistanceBits(h << lzh::OffsetLowBits));
  }

  void Run() {
    std::size_t p = Start;
    for (;;) {
      p = ctx_.Ready(p, block_ + 2 * lzh::MaxMatch + 2);
      if (p >= ctx_.End()) break;
      p = Block(p);
    }
  }

 private:
  static constexpr std::uint32_t Infinite = std::numeric_limits<std::uint32_t>::max();
  static constexpr std::size_t Stretch = 256;

  // Parses from s, writes the items, and answers where the next block starts.
  std::size_t Block(std::size_t s) {
    bytes_ = ctx_.Bytes();
    const std::size_t end = ctx_.End();
    const std::size_t reach = Gather(s, std::min(end, s + block_));
    const std::size_t stretches = searched_ / Stretch + 1;
    ModelCodeLengths(coder_.Model(), lengths_.data());
    for (std::size_t k = 1; k < stretches; ++k)
      std::memcpy(&lengths_[k * lzh::SymbolCount], lengths_.data(), lzh::SymbolCount);
    Price(s);
    const std::size_t finish = Finish(s, reach);
    Path(finish);
    if (passes_ > 1) {
      std::uint64_t best_bits = Count(s, stretches);
      best_.swap(path_);
      for (int pass = 1; pass < passes_; ++pass) {
        Price(s);
        if (price_[finish] == Infinite) break;
        Path(finish);
        const std::uint64_t bits = Count(s, stretches);
        if (bits >= best_bits) break;
        best_bits = bits;
        best_.swap(path_);
      }
      best_.swap(path_);
    }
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

  // The cheapest price in bits of every offset reachable from s, each position priced with the
  // code lengths of its stretch.
  void Price(std::size_t s) {
    std::fill(price_.begin(), price_.end(), Infinite);
    price_[0] = 0;
    for (std::size_t at = 0; at < searched_; ++at) {
      const std::uint32_t base = price_[at];
      if (base == Infinite) continue;
      const std::uint8_t* const cost = &lengths_[at / Stretch * lzh::SymbolCount];
      Relax(at + 1, base + cost[bytes_[s + at]], 1, 0);
      int shorter = lzh::MinMatch - 1;
      for (std::uint32_t k = first_[at]; k < first_[at + 1]; ++k) {
        const Match& m = store_[k];
        const std::uint32_t with_distance =
            base + distance_bits_[static_cast<std::size_t>(m.d >> lzh::OffsetLowBits)];
        for (int length = shorter + 1; length <= m.length; ++length)
          Relax(at + static_cast<std::size_t>(length),
                with_distance + cost[static_cast<std::size_t>(length + lzh::MatchSymbolBias)],
                length, m.d);
        shorter = m.length;
      }
    }
  }

  // Where the block ends: where the data ends, or else the reachable offset at or beyond the
  // searched positions that is cheapest per byte covered beyond them, at the
  // block's average price per byte.
  std::size_t Finish(std::size_t s, std::size_t reach) const {
    const std::size_t end = ctx_.End() - s;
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

  // The items of the cheapest path to finish, last first.
  void Path(std::size_t finish) {
    path_.clear();
    for (std::size_t q = finish; q > 0; q -= static_cast<std::size_t>(from_[q].length))
      path_.push_back(from_[q]);
  }

  // Counts the path's items on a copy of the coder's model: answers the bits they take, and
  // keeps the code lengths the model has at the start of each stretch for the next pass.
  std::uint64_t Count(std::size_t s, std::size_t stretches) {
    CopyModel(coder_.Model(), trial_);
    std::uint64_t bits = 0;
    std::size_t at = 0;
    std::size_t next_stretch = Stretch;
    std::size_t k = 1;
    for (auto it = path_.rbegin(); it != path_.rend(); ++it) {
      while (at >= next_stretch && k < stretches) {
        ModelCodeLengths(trial_, &lengths_[k * lzh::SymbolCount]);
        ++k;
        next_stretch += Stretch;
      }
      const int symbol = it->length == 1 ? bytes_[s + at] : it->length + lzh::MatchSymbolBias;
      bits += SymbolDepth(trial_, symbol);
      if (it->length > 1)
        bits += distance_bits_[static_cast<std::size_t>(it->d >> lzh::OffsetLowBits)];
      trial_.UpdateTree(symbol);
      at += static_cast<std::size_t>(it->length);
    }
    for (; k < stretches; ++k)
      ModelCodeLengths(trial_, &lengths_[k * lzh::SymbolCount]);
    return bits;
  }

  void Emit(std::size_t s) {
    std::size_t p = s;
    for (auto it = path_.rbegin(); it != path_.rend(); ++it) {
      if (it->length == 1) {
        coder_.Literal(bytes_[p]);
      } else {
        coder_.Copy(it->length, it->d);
      }
      p += static_cast<std::size_t>(it->length);
    }
  }

  Context& ctx_;
  MatchFinder& finder_;
  SymbolCoder& coder_;
  const std::uint8_t* bytes_ = nullptr;
  std::size_t block_;
  int passes_;
  int nice_;
  std::size_t searched_ = 0;
  std::vector<std::uint32_t> price_;
  std::vector<Match> from_;   // the item that reaches each offset most cheaply (length 1: literal)
  std::vector<Match> path_;   // the chosen items, last first
  std::vector<Match> best_;   // the cheapest pass's items so far
  std::vector<Match> store_;  // the matches of every searched position, in order
  std::vector<std::uint32_t> first_;   // where each position's matches begin in store_
  std::vector<std::uint8_t> lengths_;  // the code lengths to price each stretch with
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
  Context ctx(source, sink, options, progress, total);
  switch (options.parser) {
    case Parser::Greedy:
      ParseGreedy(ctx);
      break;
    case Parser::Lazy:
      ParseLazy(ctx, options.nice_length);
      break;
    case Parser::Optimal:
      OptimalParser(ctx, options).Run();
      break;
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
  std::vector<std::uint8_t> header;
  const std::uint32_t fields[2] = {compress::ContainerMagic, static_cast<std::uint32_t>(size)};
  for (const std::uint32_t field : fields)
    for (int shift = 0; shift < 32; shift += 8)
      header.push_back(static_cast<std::uint8_t>(field >> shift));
  static_assert(sizeof fields == compress::HeaderSize);
  return header;
}

}  // namespace encode
