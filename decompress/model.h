// model: the adaptive Huffman model of the LZH stream as one object: the tree of 314 symbols and
// the decode table that reads its first 8 code bits at once, with the routines that keep both.
//
// The tree is the LZHUF tree: 627 nodes in arrays ordered by frequency (Freq non-decreasing by
// index, a 0xFFFF sentinel behind the root). Child[n] >= NodeCount marks a leaf (symbol
// Child[n] - NodeCount); otherwise node n's children are Child[n] and Child[n] + 1 (bit 0, bit 1).
// Parent[n] is node n's parent, Parent[NodeCount + s] the leaf of symbol s. Every count keeps the
// order by moving an outgrown node past the run of its old frequency; when the root reaches
// RebuildLimit, all leaves are halved and the tree is rebuilt. An encoder keeps the very same
// model in step with the decoder, so every order and tie-break here is part of the stream format.
//
// A Model works on three arrays its owner provides (Freq, Parent, Child; FreqSize, ParentSize and
// ChildSize entries): the lzh unit's decodes lend it the work areas that AllocTables obtains, an
// OwnedModel carries its own. Models share nothing, so any number of them may be in use at once;
// one Model serves one thread.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "decompress/lzh.h"

namespace lzh {

// --- Decode table ---------------------------------------------------------------------------
// Kept in step with the tree by InitTree, UpdateTree and RebuildTree. For every value of the next
// CodeTableBits bits, CodeTable holds the node that those bits lead to from the root, in its low
// bits, and how many bits that takes, above CodeTableShift: a leaf when its code is that short,
// otherwise the node at depth CodeTableBits where the walk goes on bit by bit. NodeDepth holds
// every node's depth, capped at CodeTableBits + 1; an exchange changes the table only when one of
// the two nodes is above depth CodeTableBits.
inline constexpr int CodeTableBits = 8;
inline constexpr int CodeTableShift = 12;
inline constexpr std::uint16_t CodeTableNodeMask = (1u << CodeTableShift) - 1;
static_assert(NodeCount <= CodeTableNodeMask, "a node index fits below the code length");
static_assert(CodeTableBits * sizeof(std::uint16_t) == 16, "a way is 16 bytes");

namespace detail {

// How many of the 8 frequencies from p on are below k. The frequencies ascend, so the ones below
// k come first and the count is where the run below k ends. SSE2 (which every x86-64 target has,
// and i686 ones built with it) compares all 8 at once; elsewhere a plain count.
inline unsigned CountBelow8(const std::uint16_t* p, std::uint16_t k) {
#if defined(__SSE2__)
  // f < k exactly when f - (k - 1), saturated at 0, is 0; k is at least 2 here.
  const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i over = _mm_subs_epu16(f, _mm_set1_epi16(static_cast<short>(k - 1)));
  const auto below =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(over, _mm_setzero_si128())));
  return static_cast<unsigned>(std::countr_one(below)) / 2;  // two mask bits per entry
#else
  unsigned below = 0;
  for (unsigned i = 0; i < 8; ++i)
    below += p[i] < k ? 1u : 0u;
  return below;
#endif
}

// The first node from l on whose frequency is at least k, searched 8 nodes at a time; the
// sentinel ends every search.
[[gnu::noinline]] inline unsigned FirstNotBelowFrom(const std::uint16_t* freq, unsigned l,
                                                    std::uint16_t k) {
  while (l + 8 <= static_cast<unsigned>(FreqSize)) {
    const unsigned below = CountBelow8(freq + l, k);
    if (below < 8) return l + below;
    l += 8;
  }
  while (freq[l] < k)
    ++l;
  return l;
}

// Exchange's partner: the last node of the run of equal frequencies that starts at n + 1, the
// counted node's neighbour (n + 1 itself when n + 2 has more). The frequencies ascend, so the run
// is the nodes equal to the neighbour.
inline unsigned RunEnd(const std::uint16_t* freq, unsigned n) {
  const std::uint16_t f = freq[n + 1];
  unsigned from = n + 2;  // where the plain search starts
#if defined(__SSE2__)
  // The next 16 nodes at once, without a branch on where among them the run ends: it ends at the
  // neighbour for about half the exchanges and a few nodes later for nearly all the others, a
  // split no predictor guesses, while a run past all 16 is rare (a few in a hundred on random
  // data, where the many leaves of one frequency make the longest runs). Compared for equality
  // with the neighbour's frequency, which the exchange test has just read, spread from its own
  // register: 6 % faster on random data than comparing with the count less one.
  if (n + 18 <= static_cast<unsigned>(FreqSize)) {
    const __m128i same = _mm_shuffle_epi32(
        _mm_shufflelo_epi16(_mm_insert_epi16(_mm_setzero_si128(), static_cast<short>(f), 0), 0), 0);
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(freq + n + 2));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(freq + n + 10));
    const auto mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(lo, same), _mm_cmpeq_epi16(hi, same))));
    if (mask != 0xFFFFu) [[likely]]
      return n + 1 + static_cast<unsigned>(std::countr_one(mask));
    from = n + 18;
  }
#else
  // The neighbour ends half the runs, one look at the next 8 nearly all the others.
  if (freq[n + 2] != f) return n + 1;
#endif
  // One call, out of line, so that the count that calls this stays inline in the decode loop.
  return FirstNotBelowFrom(freq, from, static_cast<std::uint16_t>(f + 1)) - 1;
}

}  // namespace detail

struct Model {
  Model() = default;
  // A copy would share the arrays of the original.
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;

  // --- The decode table -----------------------------------------------------------------------
  // The nodes those bits pass through, from depth 1 on: the first bits of the way back up that
  // the count of the symbol takes. Each entry's way is copied and rebuilt as a whole, so each
  // sits within one cache line.
  alignas(64) std::uint16_t CodePath[1 << CodeTableBits][CodeTableBits] = {};
  std::uint16_t CodeTable[1 << CodeTableBits] = {};
  std::uint8_t NodeDepth[NodeCount] = {};
  // For every node the table reaches (NodeDepth 0 to CodeTableBits), the first entry of its range:
  // its code (NodeDepth bits) followed by zeros, so that the entry whose way leads to it is one
  // load away, without a shift by its depth.
  std::uint8_t NodeEntry[NodeCount] = {};

  // --- The tree, in the owner's arrays ------------------------------------------------------
  std::uint16_t* Freq = nullptr;    // FreqSize entries
  std::uint16_t* Parent = nullptr;  // ParentSize entries
  std::uint16_t* Child = nullptr;   // ChildSize entries

  // --- The routines -------------------------------------------------------------------------
  // The initial tree, which gives consecutive codes, and its table.
  void InitTree();
  // Counts Symbol, rebuilding first when the root stands at RebuildLimit.
  void UpdateTree(int Symbol);
  // UpdateTree for a symbol whose way down from the root is known: Path[0..Depth-1] are the
  // nodes at depths 1 to Depth, the last of them the symbol's leaf; Path holds at least
  // CodeTableBits entries, all of them nodes (past Depth, any).
  inline void UpdatePath(int Symbol, const std::uint16_t* Path, unsigned Depth);
  // Halves every leaf, rounding up, and builds the tree and its table anew.
  void RebuildTree();
  // Node n has just been counted up to k and outweighs its right-hand neighbour: exchanges it
  // with the last node of its old frequency and answers that node, where n's subtree now stands.
  inline unsigned Exchange(unsigned n, std::uint16_t k);
  // Nodes n and l have just traded subtrees in an exchange: refreshes what the table knows of
  // them.
  void RefreshCodeTable(unsigned n, unsigned l);

  // --- For an encoder, which keeps a model of its own in step with the decoder's ---------------
  // Makes this model the same as From, its tree and its decode table, in this model's own arrays
  // (a trial run on the copy leaves From as it was). Inline, like the two below: the programs
  // that only decode never carry them.
  void CopyFrom(const Model& From) {
    std::memcpy(Freq, From.Freq, sizeof(Freq[0]) * FreqSize);
    std::memcpy(Parent, From.Parent, sizeof(Parent[0]) * ParentSize);
    std::memcpy(Child, From.Child, sizeof(Child[0]) * ChildSize);
    std::memcpy(CodePath, From.CodePath, sizeof CodePath);
    std::memcpy(CodeTable, From.CodeTable, sizeof CodeTable);
    std::memcpy(NodeDepth, From.NodeDepth, sizeof NodeDepth);
    std::memcpy(NodeEntry, From.NodeEntry, sizeof NodeEntry);
  }
  // The code of Symbol in the current tree, Length bits, the first one read (the one nearest the
  // root) the most significant. Siblings stand at an even position and the one after it, the
  // first child (bit 0) at the even one.
  std::uint64_t SymbolCode(int Symbol, int& Length) const {
    std::uint64_t code = 0;
    int length = 0;
    const std::uint16_t* const parent = Parent;
    for (unsigned n = parent[Symbol + NodeCount]; n != static_cast<unsigned>(RootNode);
         n = parent[n]) {
      code |= static_cast<std::uint64_t>(n & 1u) << length;
      ++length;
    }
    Length = length;
    return code;
  }
  // The length of Symbol's code: the depth of its leaf.
  unsigned CodeLength(int Symbol) const {
    unsigned depth = 0;
    for (unsigned n = Parent[Symbol + NodeCount]; n != static_cast<unsigned>(RootNode);
         n = Parent[n])
      ++depth;
    return depth;
  }
  // The code length of every symbol, SymbolCount of them, into Lengths.
  void CodeLengths(std::uint8_t* Lengths) const {
    // A parent always stands above its children in the array (it outweighs each of them and
    // Freq is ordered), so one pass from the root down gives every node's depth.
    std::array<std::uint8_t, NodeCount> depth;
    depth[RootNode] = 0;
    for (int n = RootNode - 1; n >= 0; --n)
      depth[static_cast<std::size_t>(n)] = static_cast<std::uint8_t>(depth[Parent[n]] + 1);
    for (int s = 0; s < SymbolCount; ++s)
      Lengths[s] = depth[Parent[s + NodeCount]];
  }
};

// A Model with arrays of its own, for a coder that keeps its model apart from any decode.
class OwnedModel : public Model {
 public:
  OwnedModel() {
    Freq = freq_.data();
    Parent = parent_.data();
    Child = child_.data();
  }

 private:
  std::array<std::uint16_t, FreqSize> freq_{};
  std::array<std::uint16_t, ParentSize> parent_{};
  std::array<std::uint16_t, ChildSize> child_{};
};

// The model of the lzh unit's decodes: its arrays are the work areas Freq, Parent and Child that
// AllocTables obtains, and the unit's InitTree, UpdateTree and RebuildTree work on it.
extern Model DecoderModel;

// --- The hot routines, inline for the decode loops -------------------------------------------

inline unsigned Model::Exchange(unsigned n, std::uint16_t k) {
  std::uint16_t* const freq = Freq;
  std::uint16_t* const parent = Parent;
  std::uint16_t* const child = Child;
  const unsigned l = detail::RunEnd(freq, n);
  freq[n] = freq[l];
  freq[l] = k;
  // The subtrees change places; the positions' own Parent entries stay.
  const unsigned i = child[n];
  parent[i] = static_cast<std::uint16_t>(l);
  if (i < static_cast<unsigned>(NodeCount)) parent[i + 1] = static_cast<std::uint16_t>(l);
  const unsigned j = child[l];
  child[l] = static_cast<std::uint16_t>(i);
  parent[j] = static_cast<std::uint16_t>(n);
  if (j < static_cast<unsigned>(NodeCount)) parent[j + 1] = static_cast<std::uint16_t>(n);
  child[n] = static_cast<std::uint16_t>(j);
  // The table names positions, so two leaves changing places change nothing in it.
  if ((i < static_cast<unsigned>(NodeCount) || j < static_cast<unsigned>(NodeCount)) &&
      (NodeDepth[n] < CodeTableBits || NodeDepth[l] < CodeTableBits)) {
    RefreshCodeTable(n, l);
  }
  return l;
}

// The same counts and exchanges as UpdateTree, without looking each node's parent up while no
// exchange has moved the way.
inline void Model::UpdatePath(int Symbol, const std::uint16_t* Path, unsigned Depth) {
  if (Freq[RootNode] == RebuildLimit) {
    UpdateTree(Symbol);  // the rebuild moves every node: the path is of no use
    return;
  }
  std::uint16_t* const freq = Freq;
  const std::uint16_t* const parent = Parent;
  const std::uint16_t* way = Path;
  unsigned d = Depth;  // way[0..d-1] are still to count, the deepest first
  unsigned n = 0;
  std::uint16_t k = 0;
  // Counts along the way; false when node n, counted up to k, outgrows its neighbour. Most levels
  // do not, and the code laid out for that (the exchange out of the way) is 1 to 2 % faster.
  auto countWay = [&] {
    for (; d > static_cast<unsigned>(CodeTableBits); --d) {
      n = way[d - 1];
      k = static_cast<std::uint16_t>(freq[n] + 1);
      freq[n] = k;
      if (freq[n + 1] < k) [[unlikely]]
        return false;
    }
    // The top levels in a fixed number of steps, so that no branch hangs on the way's length: a
    // step past it counts by 0 whatever node its slot holds, which stores the frequency it read
    // and, the frequencies being in order, never exchanges.
    // Each step's count by 0 or 1 is a bit of a mask held in a register; the node's neighbour is
    // read through the node's own address. (The counts read from a table in memory, one row for
    // each length, saved two instructions a step but made some builds' decode loops three times
    // slower, the table's loads held up behind the count's stores.)
    const unsigned below = (1u << d) - 1;  // bit s set: slot s is one of the way's own levels
    for (unsigned s = CodeTableBits; s-- > 0;) {
      std::uint16_t* const at = freq + way[s];
      k = static_cast<std::uint16_t>(at[0] + ((below >> s) & 1u));
      at[0] = k;
      if (at[1] < k) [[unlikely]] {
        n = way[s];
        return false;
      }
    }
    ++freq[RootNode];  // the root, which the sentinel keeps in place
    return true;
  };
  while (!countWay()) {
    // The counted node moves, and the rest of its way up leaves the way. Where it lands within
    // the table's reach, the table holds the new way up; deeper, it goes by parents.
    for (;;) {
      const unsigned l = Exchange(n, k);
      const unsigned depth = NodeDepth[l];
      if (depth <= static_cast<unsigned>(CodeTableBits)) {
        way = CodePath[NodeEntry[l]];
        d = depth - 1;
        break;
      }
      n = parent[l];
      for (;;) {
        k = static_cast<std::uint16_t>(freq[n] + 1);
        freq[n] = k;
        if (freq[n + 1] < k) break;
        n = parent[n];
        if (n == 0) return;
      }
    }
  }
}

}  // namespace lzh
