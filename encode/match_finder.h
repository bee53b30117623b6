// match_finder: hash chains and binary trees over the encoder's view of the window.
//
// The encoder sees the data as the decoder's window does: 4036 spaces, then the input. In that
// view ("extended" positions) the input starts at lzh::InitialSpaces, and a match at position p
// with distance field d copies from p - d - 1. The finder only offers positions it holds, all at
// extended position 0 or later, that is within the initial spaces or the bytes already produced,
// so the decoder never reads a window position it has not written. The farthest, 4096 back,
// reads the window position that the match's byte is about to overwrite, which every decoder reads
// before it stores (ours and liblhasa's, checked by the tests).
//
// A streamed input is held in a buffer that slides: the finder's positions are the buffer's, and
// Moved tells it when the buffer moved its bytes down.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "decompress/lzh.h"
#include "encode/encode.h"

namespace encode {

inline constexpr int MaxDistanceField = lzh::WindowSize - 1;  // 4095

// The finder keeps each position's links in a slot of its own, by position modulo SlotCount:
// twice the window, so that a position and the one a whole window behind it, which it may copy
// from, never share a slot. A buffer that slides moves its bytes by a multiple of it.
inline constexpr std::size_t SlotCount = 2 * lzh::WindowSize;

// One candidate: the match of length bytes with distance field d.
struct Match {
  int length;
  int d;
};

// How many of the first limit bytes of a and b agree; may read up to 7 bytes past limit.
std::size_t CommonLength(const std::uint8_t* a, const std::uint8_t* b, std::size_t limit);

class MatchFinder {
 public:
  static constexpr std::size_t ReadPadding = 8;

  // ext holds the extended data (initial spaces, then the input); size is its length. ext must
  // be readable for ReadPadding bytes beyond size (their values do not matter).
  // max_chain limits the candidates examined per search (the chain length or the tree depth).
  // Chains stop searching at a match of nice_length; trees order their strings up to nice_length
  // when a position is only inserted.
  MatchFinder(Search kind, const std::uint8_t* ext, std::size_t size, int max_chain,
              int nice_length);

  // The matches at p, each longer than the one before, to out (at most
  // lzh::MaxMatch - lzh::MinMatch + 1 of them); the last is the longest found. Each also serves
  // every length down to the previous entry's length + 1. Chains report, for each of those
  // lengths, the nearest match within their depth; trees the nearest of the equally long
  // matches they meet. Requires every position before p, and none from p on, to have been
  // inserted; inserts p. Returns the count.
  int FindAll(std::size_t p, Match* out);
  // The longest match at p (length 0 when there is none of at least lzh::MinMatch); inserts p.
  Match FindLongest(std::size_t p);
  // Inserts every position from the next uninserted one up to q - 1.
  void InsertUpTo(std::size_t q);
  // The buffer moved its bytes shift positions down (a multiple of SlotCount; positions before
  // shift are gone) and now holds size bytes at ext, maybe more than before.
  void Moved(std::size_t shift, const std::uint8_t* ext, std::size_t size);

 private:
  static constexpr int HashBits = 15;
  static constexpr std::uint32_t None = 0xFFFFFFFFu;

  std::uint32_t Hash(std::size_t p) const {
    const std::uint32_t v = static_cast<std::uint32_t>(ext_[p]) << 16 |
                            static_cast<std::uint32_t>(ext_[p + 1]) << 8 | ext_[p + 2];
    return (v * 2654435761u) >> (32 - HashBits);
  }
  void Insert(std::size_t p);
  template <bool All>
  int ChainSearch(std::size_t p, Match* out);
  template <bool Record>
  int TreeSearch(std::size_t p, Match* out);

  Search kind_;
  const std::uint8_t* ext_;
  std::size_t size_;
  int max_chain_;
  int nice_length_;
  std::size_t next_ = 0;
  std::vector<std::uint32_t> head_;
  std::vector<std::uint32_t> prev_;  // chains: the next older position, by slot
  std::vector<std::uint32_t> tree_;  // trees: smaller and greater subtree, by slot
};

}  // namespace encode
