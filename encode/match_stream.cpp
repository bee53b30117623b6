// match_stream: pieces read by the caller, searched by workers (or the caller), used in order.
#include "encode/match_stream.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace encode {
namespace {

constexpr std::size_t Window = lzh::WindowSize;
constexpr std::size_t Beyond = lzh::MaxMatch;  // bytes held after a piece's body
static_assert(MaxDistanceField < (1 << MatchStream::DistanceFieldBits));
static_assert(MatchStream::PieceSize + Beyond <= InputWindow::MaxAhead);

}  // namespace

MatchStream::MatchStream(ByteSource& source, const Options& options, int threads)
    : input_(source, 0), options_(options), limit_(lzh::InitialSpaces) {
  if (threads < 0)
    threads = static_cast<int>(
        std::min<unsigned>(platform::ProcessorCount() - 1, static_cast<unsigned>(MaxThreads)));
  threads = std::clamp(threads, 0, MaxThreads);
  // Two pieces for the parse (a block may cross from one to the next), one for each worker.
  const std::size_t slots = static_cast<std::size_t>(threads) + 2;
  for (std::size_t k = 0; k < slots; ++k)
    slots_.push_back(std::make_unique<Piece>());
  for (int k = 0; k < threads; ++k) {
    std::unique_ptr<platform::Thread> worker = platform::Thread::Start([this] { Work(); });
    if (!worker) break;
    workers_.push_back(std::move(worker));
  }
}

MatchStream::~MatchStream() {
  stopping_.store(true);
  for (std::size_t k = 0; k < workers_.size(); ++k)
    jobs_.Post();
  workers_.clear();  // waits for each
}

void MatchStream::Work() {
  for (;;) {
    jobs_.Wait();
    if (stopping_.load()) return;
    Piece& piece = Slot(next_job_.fetch_add(1));
    if (piece.taken.exchange(true)) continue;  // the caller searched it
    try {
      Search(piece);
    } catch (...) {
      piece.error = std::current_exception();
    }
    piece.done.Post();
  }
}

void MatchStream::Fill(Piece& piece, std::uint64_t index) {
  piece.index = index;
  piece.searched_here = false;
  piece.searched = false;
  piece.error = nullptr;
  // Piece 0 follows the initial spaces; every later one the window of bytes before it.
  piece.history = index == 0 ? lzh::InitialSpaces : Window;
  next_body_ -= input_.Ensure(next_body_, PieceSize + Beyond);
  const std::size_t want = piece.history + PieceSize + Beyond;
  const std::size_t from = next_body_ - piece.history;
  const std::size_t held = std::min(want, input_.End() - from);
  piece.bytes.resize(want + MatchFinder::ReadPadding);
  std::memcpy(piece.bytes.data(), input_.Bytes() + from, held);
  std::memset(piece.bytes.data() + held, 0, piece.bytes.size() - held);
  piece.held = held;
  piece.body = std::min(PieceSize, held - piece.history);
  last_filled_ = input_.Ended() && held - piece.history <= PieceSize;
  next_body_ += piece.body;
  // Only now may it be taken. Until then it stays marked as taken from the piece before: a
  // worker that comes late for that one (the caller searched it) must not take this half-read
  // one. Such a worker may take this one now, which is as good; its own job then finds it
  // taken.
  piece.taken.store(false);
}

void MatchStream::Search(Piece& piece) const {
  MatchFinder finder(options_.search, piece.bytes.data(), piece.held, options_.max_chain,
                     options_.nice_length);
  finder.InsertUpTo(piece.history);
  piece.first.resize(piece.body + 1);
  piece.found.clear();
  const auto nice = static_cast<std::size_t>(options_.nice_length);
  std::array<Match, lzh::MaxMatch> found;
  // The match of the nice length that covers the positions up to cover_end.
  Match cover{};
  std::size_t cover_end = 0;
  for (std::size_t i = 0; i < piece.body; ++i) {
    const bool covered = i < cover_end;
    piece.first[i] = static_cast<std::uint32_t>(piece.found.size()) | (covered ? CoveredMark : 0);
    if (covered && !options_.search_covered) {
      // Only inserted; it holds the covering match's copy from here on, as long as it goes on
      // (often beyond the cover), for a parse that starts here.
      const std::size_t p = piece.history + i;
      const std::size_t length = CommonLength(
          piece.bytes.data() + p, piece.bytes.data() + p - static_cast<std::size_t>(cover.d) - 1,
          std::min<std::size_t>(lzh::MaxMatch, piece.held - p));
      if (length >= static_cast<std::size_t>(lzh::MinMatch))
        piece.found.push_back(Packed({static_cast<int>(length), cover.d}));
      finder.InsertUpTo(p + 1);
      continue;
    }
    const int count = finder.FindAll(piece.history + i, found.data());
    for (int k = 0; k < count; ++k)
      piece.found.push_back(Packed(found[static_cast<std::size_t>(k)]));
    if (count == 0 || covered) continue;
    const Match& longest = found[static_cast<std::size_t>(count - 1)];
    if (static_cast<std::size_t>(longest.length) >= nice) {
      cover = longest;
      cover_end = std::min(piece.body, i + static_cast<std::size_t>(longest.length));
    }
  }
  piece.first[piece.body] = static_cast<std::uint32_t>(piece.found.size());
}

void MatchStream::Await(Piece& piece) {
  if (piece.searched) return;
  if (!piece.searched_here) {
    if (!piece.taken.exchange(true)) {
      Search(piece);
    } else {
      // A worker has it: rather than wait, search a later piece that none has taken yet.
      Help(piece.index);
      piece.done.Wait();
      if (piece.error) std::rethrow_exception(piece.error);
    }
  }
  piece.searched = true;
  limit_ = lzh::InitialSpaces + piece.index * PieceSize + piece.body;
  if (last_filled_ && piece.index + 1 == next_fill_) ended_ = true;
}

void MatchStream::Help(std::uint64_t index) {
  for (std::uint64_t k = index + 1; k < next_fill_; ++k) {
    Piece& piece = Slot(k);
    if (!piece.searched_here && !piece.taken.exchange(true)) {
      Search(piece);
      piece.searched_here = true;
      return;
    }
  }
}

void MatchStream::Ready(std::uint64_t p, std::size_t ahead) {
  // Then at most two pieces hold what is asked for, and slots_ holds at least two.
  ahead = std::min(ahead, PieceSize);
  const auto end_of = [](const Piece& piece) {
    return lzh::InitialSpaces + piece.index * PieceSize + piece.body;
  };
  while (first_held_ < next_fill_ && Slot(first_held_).searched && end_of(Slot(first_held_)) <= p)
    ++first_held_;
  while (!last_filled_ && next_fill_ < first_held_ + slots_.size()) {
    Fill(Slot(next_fill_), next_fill_);
    ++next_fill_;
    if (!workers_.empty()) jobs_.Post();
  }
  for (std::uint64_t k = first_held_; k < next_fill_; ++k) {
    if (lzh::InitialSpaces + k * PieceSize >= p + ahead) break;
    Await(Slot(k));
  }
}

void MatchStream::CopyBytes(std::uint64_t p, std::size_t count, std::uint8_t* out) const {
  while (count > 0) {
    const Piece& piece = At(p);
    const std::size_t i = Offset(p);
    const std::size_t n = std::min(count, piece.body - i);
    if (n == 0) break;  // beyond the input's end: not available
    std::memcpy(out, piece.bytes.data() + piece.history + i, n);
    out += n;
    p += n;
    count -= n;
  }
}

}  // namespace encode
