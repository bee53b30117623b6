// lzh: bit input, adaptive Huffman model and the LZH stream decoder.
//
// The model is the LZHUF tree: 627 nodes in arrays ordered by frequency (Freq non-decreasing by
// index, a 0xFFFF sentinel behind the root). Child[n] >= NodeCount marks a leaf (symbol
// Child[n] - NodeCount); otherwise node n's children are Child[n] and Child[n] + 1 (bit 0, bit 1).
// Parent[n] is node n's parent, Parent[NodeCount + s] the leaf of symbol s. Every count keeps the
// order by moving an outgrown node past the run of its old frequency; when the root reaches
// RebuildLimit, all leaves are halved and the tree is rebuilt. The encoder keeps the very same
// model, so every order and tie-break below is part of the stream format.
#include "decompress/lzh.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "decompress/lzh_decoder.h"

namespace lzh {

// --- Distance code tables ---------------------------------------------------------------------
namespace {

// The prefix code of the distance's upper 6 bits is canonical: rows of codes of lengths 3..8,
// holding 1, 3, 8, 12, 24 and 16 values. A code of length l covers 2^(8-l) table entries.
struct OffsetRow {
  int values;
  int length;
};
constexpr OffsetRow kOffsetRows[] = {{1, 3}, {3, 4}, {8, 5}, {12, 6}, {24, 7}, {16, 8}};

constexpr std::array<std::uint8_t, 256> MakeOffsetTable(bool lengths) {
  std::array<std::uint8_t, 256> table{};
  std::size_t index = 0;
  int value = 0;
  for (const OffsetRow& row : kOffsetRows) {
    for (int v = 0; v < row.values; ++v, ++value) {
      for (int k = 0; k < (1 << (8 - row.length)); ++k, ++index) {
        table[index] = static_cast<std::uint8_t>(lengths ? row.length : value);
      }
    }
  }
  // The rows must cover the 256 entries and the 64 values exactly.
  if (index != 256 || value != 64) throw "offset rows do not add up";
  return table;
}

}  // namespace

constexpr std::array<std::uint8_t, 256> kOffsetHigh = MakeOffsetTable(false);
constexpr std::array<std::uint8_t, 256> kOffsetCodeLen = MakeOffsetTable(true);
const std::array<std::uint8_t, 256> OffsetHigh = kOffsetHigh;
const std::array<std::uint8_t, 256> OffsetCodeLen = kOffsetCodeLen;

// The telling entries: index -> (upper 6 bits, code length).
static_assert(kOffsetHigh[0] == 0 && kOffsetCodeLen[0] == 3);
static_assert(kOffsetHigh[31] == 0 && kOffsetCodeLen[31] == 3);
static_assert(kOffsetHigh[32] == 1 && kOffsetCodeLen[32] == 4);
static_assert(kOffsetHigh[79] == 3 && kOffsetCodeLen[79] == 4);
static_assert(kOffsetHigh[80] == 4 && kOffsetCodeLen[80] == 5);
static_assert(kOffsetHigh[143] == 11 && kOffsetCodeLen[143] == 5);
static_assert(kOffsetHigh[144] == 12 && kOffsetCodeLen[144] == 6);
static_assert(kOffsetHigh[191] == 23 && kOffsetCodeLen[191] == 6);
static_assert(kOffsetHigh[192] == 24 && kOffsetCodeLen[192] == 7);
static_assert(kOffsetHigh[239] == 47 && kOffsetCodeLen[239] == 7);
static_assert(kOffsetHigh[240] == 48 && kOffsetCodeLen[240] == 8);
static_assert(kOffsetHigh[255] == 63 && kOffsetCodeLen[255] == 8);

// --- Module state -----------------------------------------------------------------------------
std::uint16_t BitBuf = 0;
std::uint8_t BitCount = 0;
std::uint8_t* RingBuf = nullptr;
std::uint16_t* Freq = nullptr;
std::uint16_t* Parent = nullptr;
std::uint16_t* Child = nullptr;

// --- Decode table ----------------------------------------------------------------------------
std::uint16_t CodeTable[1 << CodeTableBits] = {};
std::uint16_t CodePath[1 << CodeTableBits][CodeTableBits] = {};
std::uint8_t NodeDepth[NodeCount] = {};
std::uint8_t NodeCode[NodeCount] = {};

namespace {

constexpr unsigned kLeafCode = NodeCount;  // Child values from here on are leaves
constexpr std::uint8_t kDeep = CodeTableBits + 1;

// Marks node p and what lies below it as deeper than the table reaches. A node already marked has
// only such nodes below it.
void MarkDeep(unsigned p) {
  while (NodeDepth[p] != kDeep) {
    NodeDepth[p] = kDeep;
    const unsigned c = Child[p];
    if (c >= kLeafCode) return;
    MarkDeep(c);
    p = c + 1;
  }
}

void MarkChildrenDeep(unsigned p) {
  const unsigned c = Child[p];
  if (c < kLeafCode) {
    MarkDeep(c);
    MarkDeep(c + 1);
  }
}

// Sets the table entries, depths and codes below node p, which stands at depth d with the code
// `prefix` (d bits); way holds the nodes from depth 1 down to p. The entries of p's range are
// visited in order, each walk going down from where it parts from the previous one, so every node
// is visited once and nothing recurses.
void FillCodeTable(unsigned p, unsigned d, unsigned prefix, const std::uint16_t* way) {
  // A copy of its own, which no store to the tables can touch.
  std::uint16_t path[CodeTableBits];
  std::memcpy(path, way, sizeof path);
  const std::uint16_t* const child = Child;
  NodeDepth[p] = static_cast<std::uint8_t>(d);
  NodeCode[p] = static_cast<std::uint8_t>(prefix);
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
      NodeDepth[q] = static_cast<std::uint8_t>(e);
      NodeCode[q] = static_cast<std::uint8_t>(v >> (CodeTableBits - e));
      path[e - 1] = static_cast<std::uint16_t>(q);
    }
    const auto entry = static_cast<std::uint16_t>(q | (e << CodeTableShift));
    const unsigned next = v + (1u << (CodeTableBits - e));
    for (; v < next; ++v) {
      CodeTable[v] = entry;
      std::memcpy(CodePath[v], path, sizeof path);
    }
    MarkChildrenDeep(q);
    if (v == end) return;
    // The next walk parts from this one below the node at the depth of their common bits.
    e = CodeTableBits - static_cast<unsigned>(std::bit_width(v ^ (v - 1)));
    q = e == d ? p : path[e - 1];
  }
}

void BuildCodeTable() {
  std::memset(NodeDepth, kDeep, sizeof NodeDepth);
  std::uint16_t path[CodeTableBits] = {};
  FillCodeTable(RootNode, 0, 0, path);
}

}  // namespace

namespace {

// Node p has just received a new subtree: refreshes what the table knows of it. Its own depth and
// code stay, and so does the way down to it, which any entry of its range holds.
void RefreshNode(unsigned p) {
  const unsigned d = NodeDepth[p];
  if (d >= CodeTableBits) {
    MarkChildrenDeep(p);  // the table's entry for a node at the last depth names the node itself
    return;
  }
  const unsigned prefix = NodeCode[p];
  const unsigned first = prefix << (CodeTableBits - d);
  if (Child[p] >= kLeafCode) {
    // A leaf: every entry of its range now names p itself, and the ways down to it, which the
    // entries already hold, stay (what they hold below p is never read).
    const auto entry = static_cast<std::uint16_t>(p | (d << CodeTableShift));
    for (unsigned v = first; v < first + (1u << (CodeTableBits - d)); ++v)
      CodeTable[v] = entry;
    return;
  }
  FillCodeTable(p, d, prefix, CodePath[first]);
}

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

// Nodes n and l, at the same depth d within the table, have traded subtrees: their two ranges of
// entries trade what they hold below depth d, which is all that changes (the nodes below keep
// their positions and depths; only their codes change, with the range they now stand in).
void SwapRanges(unsigned n, unsigned l, unsigned d) {
  const unsigned width = 1u << (CodeTableBits - d);
  const unsigned a = static_cast<unsigned>(NodeCode[n]) << (CodeTableBits - d);
  const unsigned b = static_cast<unsigned>(NodeCode[l]) << (CodeTableBits - d);
  const std::uint64_t keepLo = kWayPrefixMasks[d][0];
  const std::uint64_t keepHi = kWayPrefixMasks[d][1];
  // A leaf that stood at n or l itself now stands at the other.
  const auto atN = static_cast<std::uint16_t>(n | (d << CodeTableShift));
  const auto atL = static_cast<std::uint16_t>(l | (d << CodeTableShift));
  for (unsigned k = 0; k < width; ++k) {
    const std::uint16_t ea = CodeTable[a + k];
    const std::uint16_t eb = CodeTable[b + k];
    CodeTable[a + k] = eb == atL ? atN : eb;
    CodeTable[b + k] = ea == atN ? atL : ea;
    std::uint64_t wa[2];
    std::uint64_t wb[2];
    std::memcpy(wa, CodePath[a + k], sizeof wa);
    std::memcpy(wb, CodePath[b + k], sizeof wb);
    const std::uint64_t na[2] = {(wa[0] & keepLo) | (wb[0] & ~keepLo),
                                 (wa[1] & keepHi) | (wb[1] & ~keepHi)};
    const std::uint64_t nb[2] = {(wb[0] & keepLo) | (wa[0] & ~keepLo),
                                 (wb[1] & keepHi) | (wa[1] & ~keepHi)};
    std::memcpy(CodePath[a + k], na, sizeof na);
    std::memcpy(CodePath[b + k], nb, sizeof nb);
  }
  // The codes of the nodes below, from the ways of the entries that reach them.
  for (unsigned v : {a, b}) {
    for (unsigned k = 0; k < width; ++k) {
      const unsigned e = CodeTable[v + k] >> CodeTableShift;
      for (unsigned s = d; s < e; ++s)
        NodeCode[CodePath[v + k][s]] =
            static_cast<std::uint8_t>((v + k) >> (CodeTableBits - 1 - s));
    }
  }
}

}  // namespace

// Kept out of line: most exchanges do not get here, and should not pay for its registers.
[[gnu::noinline]] void RefreshCodeTable(unsigned n, unsigned l) {
  // Mostly the two stand at the same depth (they had the same frequency), and their ranges trade
  // places; otherwise each is filled anew.
  const unsigned d = NodeDepth[n];
  if (d == NodeDepth[l] && d < CodeTableBits) {
    SwapRanges(n, l, d);
    return;
  }
  RefreshNode(n);
  RefreshNode(l);
}

namespace {

// A byte source over the unit's read callback.
struct CallbackSource {
  static constexpr bool Buffered = false;
  TLzhReadProc proc;

  // A request that does not deliver exactly one byte (the end of the input) reads as the byte 0,
  // so a stream that ends early decodes from zero bits and never stalls.
  std::uint8_t Fetch() {
    std::uint8_t byte = 0;
    std::uint16_t got = 0;
    proc(&byte, 1, got);
    return got == 1 ? byte : 0;
  }
  static std::size_t Ready() { return 0; }
  static const std::uint8_t* Next() { return nullptr; }
  static void Skip(std::size_t) {}
};

// A byte sink over the unit's write callback, with RingBuf as the window.
struct CallbackSink {
  static constexpr unsigned Size = WindowSize;
  static constexpr unsigned Start = InitialSpaces;
  [[maybe_unused]] static constexpr unsigned Slack = 0;  // the callback path never scribbles
  TLzhWriteProc proc;

  static std::uint8_t* Window() { return RingBuf; }
  static void Wrap() {}
  void Emit(const std::uint8_t* p, unsigned n) {
    std::uint16_t done = 0;
    for (unsigned k = 0; k < n; ++k)
      proc(p + k, 1, done);
  }
  static void Finish(unsigned) {}
};

}  // namespace

// --- Bit input --------------------------------------------------------------------------------
std::uint16_t ReadBit(TLzhReadProc ReadProc) {
  CallbackSource source{ReadProc};
  return ReadBitFrom(source);
}

std::uint16_t Read8Bits(TLzhReadProc ReadProc) {
  CallbackSource source{ReadProc};
  return Read8BitsFrom(source);
}

// --- Adaptive model ---------------------------------------------------------------------------
void InitTree() {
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
  BuildCodeTable();
}

std::int16_t DecodeSymbol(TLzhReadProc ReadProc) {
  CallbackSource source{ReadProc};
  return DecodeSymbolFrom(source);
}

void UpdateTree(int Symbol) {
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

void RebuildTree() {
  // Gather the leaves in their order, halved and rounded up (1 stays 1).
  int w = 0;
  for (int n = 0; n < NodeCount; ++n) {
    if (Child[n] >= NodeCount) {
      Freq[w] = static_cast<std::uint16_t>((Freq[n] + 1) / 2);
      Child[w] = Child[n];
      ++w;
    }
  }
  // Combine pairs from the bottom up, each new node placed behind every node of equal frequency.
  for (int n = SymbolCount, c = 0; n < NodeCount; ++n, c += 2) {
    const auto f = static_cast<std::uint16_t>(Freq[c] + Freq[c + 1]);
    // Behind the last node of frequency f or less: a binary search, since the nodes are in order
    // and the pair's own two, which come first, are never above f.
    const int p = static_cast<int>(std::upper_bound(Freq + c + 2, Freq + n, f) - Freq);
    const auto moved = static_cast<std::size_t>(n - p);
    std::memmove(&Freq[p + 1], &Freq[p], moved * sizeof(Freq[0]));
    std::memmove(&Child[p + 1], &Child[p], moved * sizeof(Child[0]));
    Freq[p] = f;
    Child[p] = static_cast<std::uint16_t>(c);
  }
  for (int n = 0; n < NodeCount; ++n) {
    const unsigned c = Child[n];
    Parent[c] = static_cast<std::uint16_t>(n);
    if (c < static_cast<unsigned>(NodeCount)) Parent[c + 1] = static_cast<std::uint16_t>(n);
  }
  BuildCodeTable();
}

// --- Stream decoder ---------------------------------------------------------------------------
std::uint16_t DecodeOffset(TLzhReadProc ReadProc) {
  CallbackSource source{ReadProc};
  return DecodeOffsetFrom(source);
}

void AllocTables() {
  BitBuf = 0;
  BitCount = 0;
  RingBuf = new (std::nothrow) std::uint8_t[WindowSize];
  Freq = RingBuf ? new (std::nothrow) std::uint16_t[FreqSize] : nullptr;
  Parent = Freq ? new (std::nothrow) std::uint16_t[ParentSize] : nullptr;
  Child = Parent ? new (std::nothrow) std::uint16_t[ChildSize] : nullptr;
  if (Child == nullptr) {
    delete[] Parent;
    delete[] Freq;
    delete[] RingBuf;
    Parent = Freq = nullptr;
    RingBuf = nullptr;
    throw ElzhException("LZH : Cannot get memory for dictionary tables");
  }
}

// Releasing memory cannot fail with the C++ allocator, so the release error
// ("LZH : Error freeing memory for dictionary tables") is never raised.
void FreeTables() {
  delete[] Child;
  delete[] Parent;
  delete[] Freq;
  delete[] RingBuf;
  Child = Parent = Freq = nullptr;
  RingBuf = nullptr;
}

void LzhDecode(std::int32_t Length, TLzhReadProc ReadProc, TLzhWriteProc WriteProc) {
  CallbackSource source{ReadProc};
  CallbackSink sink{WriteProc};
  DecodeStream(Length, source, sink);
}

}  // namespace lzh
