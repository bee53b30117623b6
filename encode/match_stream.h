// match_stream: the matches of every position of the input, found ahead of the parse, on other
// threads where there are processors for them.
//
// The input is cut into pieces of PieceSize positions. Each piece is searched by a finder of its
// own that first inserts the window before the piece (the 4096 bytes before it, or the initial
// spaces), so a piece's matches follow from its bytes alone: the stream, and so every container,
// is the same with any number of threads, in any order they run. The positions that a match of
// the nice length covers are marked; unless Options::search_covered asks for their own search,
// they are only inserted (that match is as good as taken) and hold that match's copy from
// there on, for a parse that starts inside it.
//
// The caller's thread reads the input through the input window, copies it out piece by piece in
// their order, and parses; at most two pieces more than there are threads are held at once, so
// memory stays bounded whatever the input's size.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <span>
#include <vector>

#include "encode/encode.h"
#include "encode/input_window.h"
#include "encode/match_finder.h"
#include "platform/threads.h"

namespace encode {

class MatchStream {
  static constexpr std::uint32_t CoveredMark = 1u << 31;  // in a piece's first

 public:
  static constexpr std::size_t PieceBits = 16;
  static constexpr std::size_t PieceSize = std::size_t{1} << PieceBits;

  // threads: how many threads search besides the caller's (0: the caller searches each piece
  // when it needs it; -1: as many as the processors allow, at most MaxThreads).
  MatchStream(ByteSource& source, const Options& options, int threads);
  ~MatchStream();
  MatchStream(const MatchStream&) = delete;
  MatchStream& operator=(const MatchStream&) = delete;

  static constexpr int MaxThreads = 3;

  // Positions are extended ones (the input's first byte at lzh::InitialSpaces). Makes positions
  // p to p + ahead - 1 available, as far as the input goes; lets go of every piece that ends at
  // or before p, so p must never go back. ahead is at most PieceSize.
  void Ready(std::uint64_t p, std::size_t ahead);
  // Just behind the last position available; the input's end once Ended().
  std::uint64_t Limit() const { return limit_; }
  bool Ended() const { return ended_; }
  // Copies the count bytes from available position p on to out.
  void CopyBytes(std::uint64_t p, std::size_t count, std::uint8_t* out) const;
  // The matches of the available positions from p on, up to the end of p's piece: for the k-th
  // of those positions (k below count), Matches(k) are its matches as MatchFinder::FindAll gives
  // them, packed (Packed). A position that a match of the nice length covers (Covered(k)) has
  // none unless covered is asked for: then it has its own search's matches, or without
  // Options::search_covered that match's copy from there on (for a parse that starts there).
  struct Run {
    const std::uint32_t* first;
    const std::uint32_t* found;
    std::size_t count;
    bool Covered(std::size_t k) const { return (first[k] & CoveredMark) != 0; }
    std::span<const std::uint32_t> Matches(std::size_t k, bool covered = false) const {
      if (!covered && Covered(k)) return {};
      return {found + (first[k] & ~CoveredMark), found + (first[k + 1] & ~CoveredMark)};
    }
  };
  Run MatchesFrom(std::uint64_t p) const {
    const Piece& piece = At(p);
    const std::size_t i = Offset(p);
    return {piece.first.data() + i, piece.found.data(), piece.body - i};
  }

  // A match in 32 bits: the length above the distance field's 12 bits.
  static constexpr int DistanceFieldBits = 12;
  static std::uint32_t Packed(const Match& m) {
    return static_cast<std::uint32_t>(m.length) << DistanceFieldBits |
           static_cast<std::uint32_t>(m.d);
  }
  static int Length(std::uint32_t packed) { return static_cast<int>(packed >> DistanceFieldBits); }
  static int Distance(std::uint32_t packed) {
    return static_cast<int>(packed & ((1u << DistanceFieldBits) - 1));
  }

 private:
  struct Piece {
    std::uint64_t index = 0;
    std::vector<std::uint8_t> bytes;   // the window before the body, the body, what follows it
    std::size_t history = 0;           // bytes before the body
    std::size_t body = 0;              // positions searched
    std::size_t held = 0;              // bytes held, up to lzh::MaxMatch beyond the body
    std::vector<std::uint32_t> first;  // where each position's matches begin in found
    std::vector<std::uint32_t> found;  // the matches, Packed
    std::atomic<bool> taken{false};    // a worker or the caller is searching it, or has
    bool searched_here = false;        // the caller searched it, while it waited for another
    bool searched = false;             // the caller has it: waited for, or searched itself
    std::exception_ptr error;
    platform::Semaphore done;
  };

  static std::size_t Offset(std::uint64_t p) {
    return static_cast<std::size_t>((p - lzh::InitialSpaces) & (PieceSize - 1));
  }
  const Piece& At(std::uint64_t p) const {
    return *slots_[static_cast<std::size_t>((p - lzh::InitialSpaces) >> PieceBits) % slots_.size()];
  }
  Piece& Slot(std::uint64_t index) {
    return *slots_[static_cast<std::size_t>(index % slots_.size())];
  }
  void Fill(Piece& piece, std::uint64_t index);
  void Search(Piece& piece) const;
  void Await(Piece& piece);
  void Help(std::uint64_t index);
  void Work();

  InputWindow input_;  // reads no further ahead than a piece: each is copied out of it at once
  std::size_t next_body_ =
      lzh::InitialSpaces;  // where in input_ the body of the piece to read next starts
  Options options_;
  std::vector<std::unique_ptr<Piece>> slots_;
  std::uint64_t first_held_ = 0;  // the oldest piece held
  std::uint64_t next_fill_ = 0;   // the piece to read next
  bool last_filled_ = false;      // the input's last piece is read
  std::uint64_t limit_;
  bool ended_ = false;
  platform::Semaphore jobs_;
  std::atomic<std::uint32_t> next_job_{0};  // the next piece a worker takes
  std::atomic<bool> stopping_{false};
  std::vector<std::unique_ptr<platform::Thread>> workers_;
};

}  // namespace encode
