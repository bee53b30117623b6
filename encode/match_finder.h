// match_finder: hash chains and binary trees over the encoder's view of the window.
//
// The encoder sees the data as the decoder's window does: 4036 spaces, then the input. In that
// view ("extended" positions) the input starts at lzh::InitialSpaces, and a match at position p
// with distance field D copies from p - D - 1. With D at most MaxDistanceField every source lies
// at extended position 0 or later, that is within the initial spaces or the bytes already
// produced, so the decoder never reads a window position it has not written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "decompress/lzh.h"
#include "encode/encode.h"

namespace encode {

inline constexpr int MaxDistanceField = lzh::InitialSpaces - 1;  // 4035
static_assert(MaxDistanceField + 1 <= lzh::WindowSize, "sources stay inside the window");

// One candidate: the match of Length bytes with distance field D.
struct TMatch {
  int Length;
  int D;
};

class TMatchFinder {
 public:
  static constexpr std::size_t ReadPadding = 8;

  // Ext holds the extended data (initial spaces, then the input); Size is its length. Ext must
  // be readable for ReadPadding bytes beyond Size (their values do not matter).
  // MaxChain limits the candidates examined per search (the chain length or the tree depth).
  // Chains stop searching at a match of NiceLength; trees order their strings up to NiceLength
  // when a position is only inserted.
  TMatchFinder(TSearch Kind, const std::uint8_t* Ext, std::size_t Size, int MaxChain,
               int NiceLength);

  // The matches at P, each longer than the one before, to Out (at most
  // lzh::MaxMatch - lzh::MinMatch + 1 of them); the last is the longest found. Each also serves
  // every length down to the previous entry's length + 1. Chains report, for each of those
  // lengths, the nearest match within their depth; trees the nearest of the equally long
  // matches they meet. Requires every position before P, and none from P on, to have been
  // inserted; inserts P. Returns the count.
  int FindAll(std::size_t P, TMatch* Out);
  // The longest match at P (Length 0 when there is none of at least lzh::MinMatch); inserts P.
  TMatch FindLongest(std::size_t P);
  // Inserts every position from the next uninserted one up to Q - 1.
  void InsertUpTo(std::size_t Q);

 private:
  static constexpr int HashBits = 15;
  static constexpr std::uint32_t None = 0xFFFFFFFFu;

  std::uint32_t Hash(std::size_t P) const {
    const std::uint32_t v = static_cast<std::uint32_t>(ext_[P]) << 16 |
                            static_cast<std::uint32_t>(ext_[P + 1]) << 8 | ext_[P + 2];
    return (v * 2654435761u) >> (32 - HashBits);
  }
  void Insert(std::size_t P);
  template <bool All>
  int Search(std::size_t P, TMatch* Out);
  template <bool Record>
  int TreeSearch(std::size_t P, TMatch* Out);

  TSearch kind_;
  const std::uint8_t* ext_;
  std::size_t size_;
  int maxChain_;
  int niceLength_;
  std::size_t next_ = 0;
  std::vector<std::uint32_t> head_;
  std::vector<std::uint32_t> prev_;  // chains: the next older position, by position modulo 4096
  std::vector<std::uint32_t> tree_;  // trees: smaller and greater subtree, by position modulo 4096
};

}  // namespace encode
