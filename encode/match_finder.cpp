// match_finder: hash chains (nearest candidate first) and binary trees of 3-byte prefixes.
#include "encode/match_finder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace encode {
namespace {

std::uint32_t Load32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

constexpr std::size_t SlotMask = SlotCount - 1;
static_assert((SlotCount & SlotMask) == 0);

// The bits of the first three bytes of a Load32.
constexpr std::uint32_t FirstThree =
    std::endian::native == std::endian::little ? 0x00FFFFFFu : 0xFFFFFF00u;

}  // namespace

// How many of the first limit bytes of a and b agree; may read up to 7 bytes past limit.
std::size_t CommonLength(const std::uint8_t* a, const std::uint8_t* b, std::size_t limit) {
  std::size_t length = 0;
  if constexpr (std::endian::native == std::endian::little) {
    while (length < limit) {
      const std::uint64_t differ = Load64(a + length) ^ Load64(b + length);
      if (differ != 0) {
        length += static_cast<std::size_t>(std::countr_zero(differ)) / 8;
        return std::min(length, limit);
      }
      length += 8;
    }
    return limit;
  }
  while (length < limit && a[length] == b[length])
    ++length;
  return length;
}

MatchFinder::MatchFinder(Search kind, const std::uint8_t* ext, std::size_t size, int max_chain,
                         int nice_length)
    : kind_(kind),
      ext_(ext),
      size_(size),
      max_chain_(std::max(1, max_chain)),
      nice_length_(std::clamp(nice_length, lzh::MinMatch, lzh::MaxMatch)),
      head_(std::size_t{1} << HashBits, None),
      prev_(kind == Search::Chains ? SlotCount : 0, None),
      tree_(kind == Search::Tree ? 2 * SlotCount : 0, None) {}

void MatchFinder::Insert(std::size_t p) {
  // A position is only worth finding again if three bytes start there.
  if (p + lzh::MinMatch <= size_) {
    const std::uint32_t h = Hash(p);
    prev_[p & SlotMask] = head_[h];
    head_[h] = static_cast<std::uint32_t>(p);
  }
  next_ = p + 1;
}

void MatchFinder::InsertUpTo(std::size_t q) {
  while (next_ < q) {
    if (kind_ == Search::Tree) {
      TreeSearch<false>(next_, nullptr);
    } else {
      Insert(next_);
    }
  }
}

void MatchFinder::Moved(std::size_t shift, const std::uint8_t* ext, std::size_t size) {
  ext_ = ext;
  size_ = size;
  if (shift == 0) return;
  const auto down = static_cast<std::uint32_t>(shift);
  for (std::vector<std::uint32_t>* links : {&head_, &prev_, &tree_}) {
    for (std::uint32_t& link : *links)
      link = link != None && link >= down ? link - down : None;
  }
  next_ -= shift;
}

// Each hash bucket holds a binary search tree of the positions whose strings (up to the search
// limit) start with that hash, ordered by those strings, the newest at the root. Searching p walks
// down from the root, which is also the way to insert p as the new root: every node met is
// smaller or greater than p's string and goes to p's left or right subtree, and its own subtree
// on the far side is searched next. Nodes are kept by position modulo the window size; one too
// far away ends the walk (and so falls out of the tree), as does the depth limit.
template <bool Record>
int MatchFinder::TreeSearch(std::size_t p, Match* out) {
  next_ = p + 1;
  const std::size_t remaining = size_ - p;
  if (remaining < static_cast<std::size_t>(lzh::MinMatch)) return 0;
  const std::size_t limit = std::min<std::size_t>(
      remaining, static_cast<std::size_t>(Record ? lzh::MaxMatch : nice_length_));
  const std::uint8_t* const here = ext_ + p;
  const std::uint32_t h = Hash(p);
  std::uint32_t candidate = head_[h];
  head_[h] = static_cast<std::uint32_t>(p);
  std::uint32_t* left = &tree_[2 * (p & SlotMask)];  // where the next smaller node goes
  std::uint32_t* right = left + 1;                   // and the next greater one
  std::size_t left_length = 0;   // what every node still below the walk shares with p's string:
  std::size_t right_length = 0;  // at least the smaller of these two
  std::size_t best = lzh::MinMatch - 1;
  int count = 0;
  for (int depth = max_chain_;; --depth) {
    if (candidate == None || p - candidate > static_cast<std::size_t>(MaxDistanceField) + 1 ||
        depth == 0) {
      *left = *right = None;
      break;
    }
    const std::uint8_t* const there = ext_ + candidate;
    std::size_t length = std::min(left_length, right_length);
    length += CommonLength(there + length, here + length, limit - length);
    std::uint32_t* const pair = &tree_[2 * (candidate & SlotMask)];
    const int d = static_cast<int>(p - candidate - 1);
    if (length > best) {
      best = length;
      if constexpr (Record) out[count] = {static_cast<int>(length), d};
      ++count;
    } else if constexpr (Record) {
      // The walk does not go from near to far: keep the nearest of equally long matches, which
      // serves every length the longest one does, for fewer distance bits.
      if (length == best && count > 0 && d < out[count - 1].d) out[count - 1].d = d;
    }
    if (length >= limit) {
      // The same string as far as the limit: p takes the candidate's place and its subtrees.
      *left = pair[0];
      *right = pair[1];
      break;
    }
    if (there[length] < here[length]) {
      *left = candidate;
      left = pair + 1;
      candidate = *left;
      left_length = length;
    } else {
      *right = candidate;
      right = pair;
      candidate = *right;
      right_length = length;
    }
  }
  return count;
}

template <bool All>
int MatchFinder::ChainSearch(std::size_t p, Match* out) {
  const std::size_t limit = std::min<std::size_t>(lzh::MaxMatch, size_ - p);
  int count = 0;
  if (limit < static_cast<std::size_t>(lzh::MinMatch)) {
    Insert(p);
    if constexpr (!All) out->length = 0;
    return 0;
  }
  const std::uint8_t* const here = ext_ + p;
  std::size_t best = lzh::MinMatch - 1;
  int best_d = 0;
  std::uint32_t candidate = head_[Hash(p)];
  for (int chain = max_chain_; candidate != None && chain > 0; --chain) {
    const std::size_t distance = p - candidate;
    // The chain runs from near to far; a stale link (an older position overwritten in prev_)
    // can only lie beyond the window, which this test also stops at.
    if (distance > static_cast<std::size_t>(MaxDistanceField) + 1) break;
    const std::uint8_t* const there = ext_ + candidate;
    // Only a candidate that also agrees on the byte that would make it longer, and on the three
    // bytes before that one, can beat the best so far.
    const bool first = best < static_cast<std::size_t>(lzh::MinMatch);
    const std::size_t probe = first ? 0 : best - 3;
    const std::uint32_t mask = first ? FirstThree : 0xFFFFFFFFu;
    if (((Load32(there + probe) ^ Load32(here + probe)) & mask) == 0) {
      const std::size_t length = CommonLength(there, here, limit);
      if (length > best) {
        best = length;
        best_d = static_cast<int>(distance - 1);
        if constexpr (All) out[count] = {static_cast<int>(length), best_d};
        ++count;
        if (length >= limit || length >= static_cast<std::size_t>(nice_length_)) break;
      }
    }
    const std::uint32_t older = prev_[candidate & SlotMask];
    if (older == None || older >= candidate) break;
    candidate = older;
  }
  Insert(p);
  if constexpr (!All) *out = {count > 0 ? static_cast<int>(best) : 0, best_d};
  return count;
}

int MatchFinder::FindAll(std::size_t p, Match* out) {
  return kind_ == Search::Tree ? TreeSearch<true>(p, out) : ChainSearch<true>(p, out);
}

Match MatchFinder::FindLongest(std::size_t p) {
  if (kind_ == Search::Tree) {
    std::array<Match, lzh::MaxMatch> all;
    const int count = TreeSearch<true>(p, all.data());
    return count > 0 ? all[static_cast<std::size_t>(count - 1)] : Match{};
  }
  Match match{};
  ChainSearch<false>(p, &match);
  return match;
}

}  // namespace encode
