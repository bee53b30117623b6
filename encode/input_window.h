// input_window: the input as the decoder's window sees it, the one way the encoder reads its
// source, for every parser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "decompress/lzh.h"
#include "encode/encode.h"
#include "encode/match_finder.h"

namespace encode {

// What a parse needs at hand beyond the last position it parses at once: the bytes of a match
// there and of one at the next position (which the lazy parse weighs against it), and one more.
inline constexpr std::size_t StepAhead = 2 * lzh::MaxMatch + 2;

// The initial spaces, then the input, streamed through one buffer that keeps at least the window
// behind the position being worked at and slides its bytes down, by a multiple of the finder's
// slots, when more is asked for ahead than it holds. Positions are the buffer's: the initial
// spaces at 0, the input from lzh::InitialSpaces, until the first slide. The buffer is readable for
// MatchFinder::ReadPadding bytes behind its end (zeros). An input longer than MaxInputSize is
// refused (TooLarge) as soon as that much is read.
class InputWindow {
 public:
  // The most that Ensure may be asked to have at hand ahead of a position.
  static constexpr std::size_t MaxAhead = std::size_t{1} << 17;

  // Reads up to read_ahead bytes more at once than the most Ensure is asked for, so that the
  // slides, each a move of what the buffer holds, are rarer.
  InputWindow(ByteSource& source, std::size_t read_ahead);
  InputWindow(const InputWindow&) = delete;
  InputWindow& operator=(const InputWindow&) = delete;

  const std::uint8_t* Bytes() const { return buffer_.data(); }
  // Just behind the last byte held; the input's end once Ended().
  std::size_t End() const { return end_; }
  bool Ended() const { return ended_; }
  // Input bytes before buffer position p.
  std::uint64_t InputBefore(std::size_t p) const { return base_ + p - lzh::InitialSpaces; }

  // Has bytes p to p + ahead - 1 at hand where the input has them (ahead at most MaxAhead); lets
  // go of what lies more than the window and a little before p. Answers by how many positions
  // everything moved down (0 when nothing moved): p now stands there less.
  std::size_t Ensure(std::size_t p, std::size_t ahead);

 private:
  // Behind the position worked at: the window, and a little more.
  static constexpr std::size_t History = lzh::WindowSize + 64;

  void Fill();

  ByteSource& source_;
  // After a slide the position stands less than History + SlotCount from the start, so this
  // holds what Ensure is asked for.
  std::size_t capacity_;
  std::vector<std::uint8_t> buffer_;
  std::size_t end_ = 0;
  std::uint64_t base_ = 0;  // extended position of the buffer's first byte
  bool ended_ = false;
};

}  // namespace encode
