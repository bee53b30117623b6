// match_finder: hash chains of 3-byte prefixes, nearest candidate first.
#include "encode/match_finder.h"

#include <algorithm>
#include <cstring>

namespace encode {

TMatchFinder::TMatchFinder(const std::uint8_t* Ext, std::size_t Size, int MaxChain, int NiceLength)
    : ext_(Ext),
      size_(Size),
      maxChain_(std::max(1, MaxChain)),
      niceLength_(std::clamp(NiceLength, lzh::MinMatch, lzh::MaxMatch)),
      head_(std::size_t{1} << HashBits, None),
      prev_(lzh::WindowSize, None) {}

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
  while (next_ < Q)
    Insert(next_);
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
    if (there[best] == here[best]) {
      std::size_t length = 0;
      while (length < limit && there[length] == here[length])
        ++length;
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
  return Search<true>(P, Out);
}

TMatch TMatchFinder::FindLongest(std::size_t P) {
  TMatch match{};
  Search<false>(P, &match);
  return match;
}

}  // namespace encode
