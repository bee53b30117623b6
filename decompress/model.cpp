// model: the adaptive tree's initial state, counting and rebuild, and the upkeep of its decode
// table.
#include "decompress/model.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace lzh {

namespace {

constexpr unsigned kLeafCode = NodeCount;  // Child values from here on are leaves
constexpr std::uint8_t kDeep = CodeTableBits + 1;

// The ways down of a table entry, with the nodes above depth d (the first d) kept: for each d, the
// entry's bits that hold them, as two words of four nodes.
constexpr std::array<std::array<std::uint64_t, 2>, CodeTableBits + 1> MakeWayPrefixMasks() {
  std::array<std::array<std::uint64_t, 2>, CodeTableBits + 1> masks{};
  for (int d = 0; d <= CodeTableBits; ++d) {
    std::array<std::uint16_t, 4> lo{};
    std::array<std::uint16_t, 4> hi{};
    for (int s = 0; s < 4; ++s) {
      lo[static_cast<std::size_t>(s)] = s < d ? 0xFFFF : 0;
      hi[static_cast<std::size_t>(s)] = s + 4 < d ? 0xFFFF : 0;
    }
    masks[static_cast<std::size_t>(d)] = {std::bit_cast<std::uint64_t>(lo),
                                          std::bit_cast<std::uint64_t>(hi)};
  }
  return masks;
}
constexpr auto kWayPrefixMasks = MakeWayPrefixMasks();
static_assert(CodeTableBits == 8, "a way is two words of four nodes");

// --- Decode table ----------------------------------------------------------------------------

// Marks node p and what lies below it as deeper than the table reaches. A node already marked has
// only such nodes below it.
// Cold (compiled for size): only the fills of whole ranges and the rebuild come here.
[[gnu::cold]] void MarkDeep(Model& m, unsigned p) {
  while (m.NodeDepth[p] != kDeep) {
    m.NodeDepth[p] = kDeep;
    const unsigned c = m.Child[p];
    if (c >= kLeafCode) return;
    MarkDeep(m, c);
    p = c + 1;
  }
}

void MarkChildrenDeep(Model& m, unsigned p) {
  const unsigned c = m.Child[p];
  if (c < kLeafCode) {
    MarkDeep(m, c);
    MarkDeep(m, c + 1);
  }
}

// Sets the table entries, depths and codes below node p, which stands at depth d with the code
// `prefix` (d bits); way holds the nodes from depth 1 down to p. The entries of p's range are
// visited in order, each walk going down from where it parts from the previous one, so every node
// is visited once and nothing recurses.
// Cold (compiled for size, which the pre-installer counts): the rebuild and the refreshes that are
// not swaps, 2 % of them, come here.
[[gnu::cold]] void FillCodeTable(Model& m, unsigned p, unsigned d, unsigned prefix,
                                 const std::uint16_t* way) {
  // A copy of its own, which no store to the tables can touch.
  std::uint16_t path[CodeTableBits];
  std::memcpy(path, way, sizeof path);
  const std::uint16_t* const child = m.Child;
  m.NodeDepth[p] = static_cast<std::uint8_t>(d);
  m.NodeEntry[p] = static_cast<std::uint8_t>(prefix << (CodeTableBits - d));
  if (d > 0) path[d - 1] = static_cast<std::uint16_t>(p);
  unsigned v = prefix << (CodeTableBits - d);
  const unsigned end = (prefix + 1) << (CodeTableBits - d);
  unsigned q = p;
  unsigned e = d;
  for (;;) {
    // Down from q, at depth e, along the bits of v, to a leaf or to the last depth.
    for (unsigned c = child[q]; e < CodeTableBits && c < kLeafCode; c = child[q]) {
      q = c + ((v >> (CodeTableBits - 1 - e)) & 1u);
      ++e;
      m.NodeDepth[q] = static_cast<std::uint8_t>(e);
      m.NodeEntry[q] = static_cast<std::uint8_t>(v & ~((1u << (CodeTableBits - e)) - 1));
      path[e - 1] = static_cast<std::uint16_t>(q);
    }
    const auto entry = static_cast<std::uint16_t>(q | (e << CodeTableShift));
    const unsigned next = v + (1u << (CodeTableBits - e));
    for (; v < next; ++v) {
      m.CodeTable[v] = entry;
      std::memcpy(m.CodePath[v], path, sizeof path);
    }
    MarkChildrenDeep(m, q);
    if (v == end) return;
    // The next walk parts from this one below the node at the depth of their common bits.
    e = CodeTableBits - static_cast<unsigned>(std::bit_width(v ^ (v - 1)));
    q = e == d ? p : path[e - 1];
  }
}

void BuildCodeTable(Model& m) {
  std::memset(m.NodeDepth, kDeep, sizeof m.NodeDepth);
  std::uint16_t path[CodeTableBits] = {};
  FillCodeTable(m, RootNode, 0, 0, path);
}

// Node p has just received a new subtree: refreshes what the table knows of it. Its own depth and
// code stay, and so does the way down to it, which any entry of its range holds. Cold, as the
// fill: the swaps take the other 98 % of the refreshes.
[[gnu::cold]] void RefreshNode(Model& m, unsigned p) {
  const unsigned d = m.NodeDepth[p];
  if (d >= CodeTableBits) {
    MarkChildrenDeep(m, p);  // the table's entry for a node at the last depth names the node itself
    return;
  }
  const unsigned first = m.NodeEntry[p];
  const unsigned prefix = first >> (CodeTableBits - d);
  if (m.Child[p] >= kLeafCode) {
    // A leaf: every entry of its range now names p itself, and the ways down to it, which the
    // entries already hold, stay (what they hold below p is never read).
    const auto entry = static_cast<std::uint16_t>(p | (d << CodeTableShift));
    for (unsigned v = first; v < first + (1u << (CodeTableBits - d)); ++v)
      m.CodeTable[v] = entry;
    return;
  }
  FillCodeTable(m, p, d, prefix, m.CodePath[first]);
}

// Nodes n and l, at the same depth d within the table, have traded subtrees: their two ranges of
// entries trade what they hold below depth d, which is all that changes (the nodes below keep
// their positions and depths; only their codes change, with the range they now stand in).
// Width is the ranges' width, 2 to the power of CodeTableBits - d.
template <class Width>
void SwapRangesOf(Model& m, unsigned n, unsigned l, unsigned d, Width width) {
  const unsigned a = m.NodeEntry[n];
  const unsigned b = m.NodeEntry[l];
  const std::uint64_t keepLo = kWayPrefixMasks[d][0];
  const std::uint64_t keepHi = kWayPrefixMasks[d][1];
  // A leaf that stood at n or l itself now stands at the other.
  const auto atN = static_cast<std::uint16_t>(n | (d << CodeTableShift));
  const auto atL = static_cast<std::uint16_t>(l | (d << CodeTableShift));
  for (unsigned k = 0; k < width; ++k) {
    const std::uint16_t ea = m.CodeTable[a + k];
    const std::uint16_t eb = m.CodeTable[b + k];
    m.CodeTable[a + k] = eb == atL ? atN : eb;
    m.CodeTable[b + k] = ea == atN ? atL : ea;
    std::uint64_t wa[2];
    std::uint64_t wb[2];
    std::memcpy(wa, m.CodePath[a + k], sizeof wa);
    std::memcpy(wb, m.CodePath[b + k], sizeof wb);
    const std::uint64_t na[2] = {(wa[0] & keepLo) | (wb[0] & ~keepLo),
                                 (wa[1] & keepHi) | (wb[1] & ~keepHi)};
    const std::uint64_t nb[2] = {(wb[0] & keepLo) | (wa[0] & ~keepLo),
                                 (wb[1] & keepHi) | (wa[1] & ~keepHi)};
    std::memcpy(m.CodePath[a + k], na, sizeof na);
    std::memcpy(m.CodePath[b + k], nb, sizeof nb);
  }
  // The codes of the nodes below, from the ways of the entries that reach them.
  for (unsigned v : {a, b}) {
    for (unsigned k = 0; k < width; ++k) {
      const unsigned e = m.CodeTable[v + k] >> CodeTableShift;
      for (unsigned s = d; s < e; ++s)
        m.NodeEntry[m.CodePath[v + k][s]] =
            static_cast<std::uint8_t>((v + k) & ~((1u << (CodeTableBits - 1 - s)) - 1));
    }
  }
}

// Three swaps in four are of nodes at depth 7 and most others at depth 6: ranges two and four
// entries wide, where a loop's own upkeep was most of the work. For them the depth is a constant,
// in a copy of their own; the rarer, wider ones share one.
void SwapRanges(Model& m, unsigned n, unsigned l, unsigned d) {
  if (d == CodeTableBits - 1) {
    SwapRangesOf(m, n, l, CodeTableBits - 1, std::integral_constant<unsigned, 2>{});
  } else if (d == CodeTableBits - 2) {
    SwapRangesOf(m, n, l, CodeTableBits - 2, std::integral_constant<unsigned, 4>{});
  } else {
    SwapRangesOf(m, n, l, d, 1u << (CodeTableBits - d));
  }
}

}  // namespace

// Kept out of line: most exchanges do not get here, and should not pay for its registers.
[[gnu::noinline]] void Model::RefreshCodeTable(unsigned n, unsigned l) {
  // Mostly the two stand at the same depth (they had the same frequency), and their ranges trade
  // places; otherwise each is filled anew.
  const unsigned d = NodeDepth[n];
  if (d == NodeDepth[l] && d < CodeTableBits) {
    SwapRanges(*this, n, l, d);
    return;
  }
  RefreshNode(*this, n);
  RefreshNode(*this, l);
}

// --- The tree --------------------------------------------------------------------------------

// Once a decode, and once in some 16,000 symbols: compiled for size, which the pre-installer
// counts, not for speed.
[[gnu::cold]] void Model::InitTree() {
  for (int s = 0; s < SymbolCount; ++s) {
    Freq[s] = 1;
    Child[s] = static_cast<std::uint16_t>(s + NodeCount);
    Parent[s + NodeCount] = static_cast<std::uint16_t>(s);
  }
  // Pair the nodes from the bottom up; the sums come out non-decreasing, so nothing is sorted.
  for (int n = SymbolCount, c = 0; n < NodeCount; ++n, c += 2) {
    Freq[n] = static_cast<std::uint16_t>(Freq[c] + Freq[c + 1]);
    Child[n] = static_cast<std::uint16_t>(c);
    Parent[c] = static_cast<std::uint16_t>(n);
    Parent[c + 1] = static_cast<std::uint16_t>(n);
  }
  Freq[NodeCount] = FreqSentinel;
  Parent[RootNode] = 0;
  BuildCodeTable(*this);
}

void Model::UpdateTree(int Symbol) {
  // Tested before counting: the root may stand at RebuildLimit between two symbols, never above.
  if (Freq[RootNode] == RebuildLimit) RebuildTree();
  std::uint16_t* const freq = Freq;
  const std::uint16_t* const parent = Parent;
  unsigned n = parent[Symbol + NodeCount];
  do {
    const auto k = static_cast<std::uint16_t>(freq[n] + 1);
    freq[n] = k;
    // Strict tests throughout: an equal neighbour causes no exchange, and the partner is the
    // last node still below k. The sentinel behind the root keeps the root in place.
    if (freq[n + 1] < k) n = Exchange(n, k);
    n = parent[n];
  } while (n != 0);  // node 0 is always a leaf, so 0 only comes from the root's Parent entry
}

[[gnu::cold]] void Model::RebuildTree() {
  std::uint16_t* const freq = Freq;
  std::uint16_t* const child = Child;
  // The leaves in their order, halved and rounded up (1 stays 1).
  std::array<std::uint16_t, SymbolCount> leafFreq;
  std::array<std::uint16_t, SymbolCount> leafChild;
  unsigned w = 0;
  for (unsigned n = 0; n < static_cast<unsigned>(NodeCount); ++n) {
    if (child[n] >= kLeafCode) {
      leafFreq[w] = static_cast<std::uint16_t>((freq[n] + 1) / 2);
      leafChild[w] = child[n];
      ++w;
    }
  }
  // Pairs combined from the bottom up, each new node placed behind every node of equal or lower
  // frequency. The new nodes come out in non-decreasing order, so the array is the merge of the
  // leaves and the new nodes in the order made, a leaf first where the two are equal: written in
  // one pass, each pair combined as soon as both of its nodes stand in place.
  std::array<std::uint16_t, SymbolCount - 1> madeFreq;
  unsigned leaf = 0;
  unsigned made = 0;    // new nodes made
  unsigned placed = 0;  // new nodes placed
  for (unsigned p = 0; p < static_cast<unsigned>(NodeCount); ++p) {
    if (leaf < static_cast<unsigned>(SymbolCount) &&
        (placed == made || leafFreq[leaf] <= madeFreq[placed])) {
      freq[p] = leafFreq[leaf];
      child[p] = leafChild[leaf];
      ++leaf;
    } else {
      freq[p] = madeFreq[placed];
      child[p] = static_cast<std::uint16_t>(2 * placed);
      ++placed;
    }
    if ((p & 1u) != 0 && made < static_cast<unsigned>(SymbolCount - 1)) {
      madeFreq[made] = static_cast<std::uint16_t>(freq[p - 1] + freq[p]);
      ++made;
    }
  }
  for (int n = 0; n < NodeCount; ++n) {
    const unsigned c = child[n];
    Parent[c] = static_cast<std::uint16_t>(n);
    if (c < static_cast<unsigned>(NodeCount)) Parent[c + 1] = static_cast<std::uint16_t>(n);
  }
  BuildCodeTable(*this);
}

}  // namespace lzh
