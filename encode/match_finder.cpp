// match_finder: hash chains (nearest candidate first) and binary trees of 3-byte prefixes.
#include "encode/match_finder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace encode {
namespace {

std::uint32_t Load32(const std::uint8_t* P) {
  std::uint32_t v;
  std::memcpy(&v, P, sizeof v);
  return v;
}

std::uint64_t Load64(const std::uint8_t* P) {
  std::uint64_t v;
  std::memcpy(&v, P, sizeof v);
  return v;
}

// The bits of the first three bytes of a Load32.
constexpr std::uint32_t kFirstThree =
    std::endian::native == std::endian::little ? 0x00FFFFFFu : 0xFFFFFF00u;

// How many of the first Limit bytes of A and B agree; may read up to 7 bytes past Limit.
std::size_t CommonLength(const std::uint8_t* A, const std::uint8_t* B, std::size_t Limit) {
  std::size_t length = 0;
  if constexpr (std::endian::native == std::endian::little) {
    while (length < Limit) {
      const std::uint64_t differ = Load64(A + length) ^ Load64(B + length);
      if (differ != 0) {
        length += static_cast<std::size_t>(std::countr_zero(differ)) / 8;
        return std::min(length, Limit);
      }
      length += 8;
    }
    return Limit;
  }
  while (length < Limit && A[length] == B[length])
    ++length;
  return length;
}

}  // namespace

TMatchFinder::TMatchFinder(TSearch Kind, const std::uint8_t* Ext, std::size_t Size, int MaxChain,
                           int NiceLength)
    : kind_(Kind),
      ext_(Ext),
      size_(Size),
      maxChain_(std::max(1, MaxChain)),
      niceLength_(std::clamp(NiceLength, lzh::MinMatch, lzh::MaxMatch)),
      head_(std::size_t{1} << HashBits, None),
      prev_(Kind == TSearch::Chains ? lzh::WindowSize : 0, None),
      tree_(Kind == TSearch::Tree ? 2 * lzh::WindowSize : 0, None) {}

void TMatchFinder::Insert(std::size_t P) {
  // A position is only worth finding again if three bytes start there.
  if (P + lzh::MinMatch <= size_) {
    const std::uint32_t h = Hash(P);
    prev_[P & lzh::WindowMask] = head_[h];
    head_[h] = static_cast<std::uint32_t>(P);
  }
  next_ = P + 1;
}

void TMatchFinder::InsertUpTo(std::size_t Q) {
  while (next_ < Q) {
    if (kind_ == TSearch::Tree) {
      TreeSearch<false>(next_, nullptr);
    } else {
      Insert(next_);
    }
  }
}

// Each hash bucket holds a binary search tree of the positions whose strings (up to the search
// limit) start with that hash, ordered by those strings, the newest at the root. Searching P walks
// down from the root, which is also the way to insert P as the new root: every node met is
// smaller or greater than P's string and goes to P's left or right subtree, and its own subtree
// on the far side is searched next. Nodes are kept by position modulo the window size; one too
// far away ends the walk (and so falls out of the tree), as does the depth limit.
template <bool Record>
int TMatchFinder::TreeSearch(std::size_t P, TMatch* Out) {
  next_ = P + 1;
  const std::size_t remaining = size_ - P;
  if (remaining < static_cast<std::size_t>(lzh::MinMatch)) return 0;
  const std::size_t limit = std::min<std::size_t>(
      remaining, static_cast<std::size_t>(Record ? lzh::MaxMatch : niceLength_));
  const std::uint8_t* const here = ext_ + P;
  const std::uint32_t h = Hash(P);
  std::uint32_t candidate = head_[h];
  head_[h] = static_cast<std::uint32_t>(P);
  std::uint32_t* left = &tree_[2 * (P & lzh::WindowMask)];  // where the next smaller node goes
  std::uint32_t* right = left + 1;                          // and the next greater one
  std::size_t leftLength = 0;   // what every node still below the walk shares with P's string:
  std::size_t rightLength = 0;  // at least the smaller of these two
  std::size_t best = lzh::MinMatch - 1;
  int count = 0;
  for (int depth = maxChain_;; --depth) {
    if (candidate == None || P - candidate > static_cast<std::size_t>(MaxDistanceField) + 1 ||
        depth == 0) {
      *left = *right = None;
      break;
    }
    const std::uint8_t* const there = ext_ + candidate;
    std::size_t length = std::min(leftLength, rightLength);
    length += CommonLength(there + length, here + length, limit - length);
    std::uint32_t* const pair = &tree_[2 * (candidate & lzh::WindowMask)];
    const int d = static_cast<int>(P - candidate - 1);
    if (length > best) {
      best = length;
      if constexpr (Record) Out[count] = {static_cast<int>(length), d};
      ++count;
    } else if constexpr (Record) {
      // The walk does not go from near to far: keep the nearest of equally long matches, which
      // serves every length the longest one does, for fewer distance bits.
      if (length == best && count > 0 && d < Out[count - 1].D) Out[count - 1].D = d;
    }
    if (length >= limit) {
      // The same string as far as the limit: P takes the candidate's place and its subtrees.
      *left = pair[0];
      *right = pair[1];
      break;
    }
    if (there[length] < here[length]) {
      *left = candidate;
      left = pair + 1;
      candidate = *left;
      leftLength = length;
    } else {
      *right = candidate;
      right = pair;
      candidate = *right;
      rightLength = length;
    }
  }
  return count;
}

template <bool All>
int TMatchFinder::Search(std::size_t P, TMatch* Out) {
  const std::size_t limit = std::min<std::size_t>(lzh::MaxMatch, size_ - P);
  int count = 0;
  if (limit < static_cast<std::size_t>(lzh::MinMatch)) {
    Insert(P);
    if constexpr (!All) Out->Length = 0;
    return 0;
  }
  const std::uint8_t* const here = ext_ + P;
  std::size_t best = lzh::MinMatch - 1;
  int bestD = 0;
  std::uint32_t candidate = head_[Hash(P)];
  for (int chain = maxChain_; candidate != None && chain > 0; --chain) {
    const std::size_t distance = P - candidate;
    // The chain runs from near to far; a stale link (an older position overwritten in prev_)
    // can only lie beyond the window, which this test also stops at.
    if (distance > static_cast<std::size_t>(MaxDistanceField) + 1) break;
    const std::uint8_t* const there = ext_ + candidate;
    // Only a candidate that also agrees on the byte that would make it longer, and on the three
    // bytes before that one, can beat the best so far.
    const bool first = best < static_cast<std::size_t>(lzh::MinMatch);
    const std::size_t probe = first ? 0 : best - 3;
    const std::uint32_t mask = first ? kFirstThree : 0xFFFFFFFFu;
    if (((Load32(there + probe) ^ Load32(here + probe)) & mask) == 0) {
      const std::size_t length = CommonLength(there, here, limit);
      if (length > best) {
        best = length;
        bestD = static_cast<int>(distance - 1);
        if constexpr (All) Out[count] = {static_cast<int>(length), bestD};
        ++count;
        if (length >= limit || length >= static_cast<std::size_t>(niceLength_)) break;
      }
    }
    const std::uint32_t older = prev_[candidate & lzh::WindowMask];
    if (older == None || older >= candidate) break;
    candidate = older;
  }
  Insert(P);
  if constexpr (!All) *Out = {count > 0 ? static_cast<int>(best) : 0, bestD};
  return count;
}

int TMatchFinder::FindAll(std::size_t P, TMatch* Out) {
  return kind_ == TSearch::Tree ? TreeSearch<true>(P, Out) : Search<true>(P, Out);
}

TMatch TMatchFinder::FindLongest(std::size_t P) {
  if (kind_ == TSearch::Tree) {
    std::array<TMatch, lzh::MaxMatch> all;
    const int count = TreeSearch<true>(P, all.data());
    return count > 0 ? all[static_cast<std::size_t>(count - 1)] : TMatch{};
  }
  TMatch match{};
  Search<false>(P, &match);
  return match;
}

}  // namespace encode
