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

// The code of each node the table reaches (depth 0..CodeTableBits): its NodeDepth[n] bits.
std::uint8_t NodeCode[NodeCount] = {};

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

// Node p has just received a new subtree: refreshes what the table knows of it. Its own depth and
// code stay, and so does the way down to it, which any entry of its range holds. Kept out of line:
// most exchanges do not get here, and should not pay for its registers.
[[gnu::noinline]] void RefreshCodeTable(unsigned p) {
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

// The first node from l on whose frequency is at least k; the sentinel ends every search. A run
// among the many rare leaves can be long, so it is searched 8 nodes at a time.
inline unsigned FirstNotBelow(const std::uint16_t* freq, unsigned l, std::uint16_t k) {
  // Most runs are short: the first two nodes are looked at one by one, which answers soonest.
  for (int i = 0; i < 2; ++i, ++l) {
    if (freq[l] >= k) return l;
  }
  while (l + 8 <= static_cast<unsigned>(FreqSize)) {
    const unsigned below = CountBelow8(freq + l, k);
    if (below < 8) return l + below;
    l += 8;
  }
  while (freq[l] < k)
    ++l;
  return l;
}

}  // namespace

// Node n has just been counted up to k and outweighs its right-hand neighbour: exchanges it with
// the last node of its old frequency and answers that node, where n's subtree now stands.
unsigned Exchange(unsigned n, std::uint16_t k) {
  std::uint16_t* const freq = Freq;
  std::uint16_t* const parent = Parent;
  std::uint16_t* const child = Child;
  const unsigned l = FirstNotBelow(freq, n + 2, k) - 1;
  freq[n] = freq[l];
  freq[l] = k;
  // The subtrees change places; the positions' own Parent entries stay.
  const unsigned i = child[n];
  parent[i] = static_cast<std::uint16_t>(l);
  if (i < kLeafCode) parent[i + 1] = static_cast<std::uint16_t>(l);
  const unsigned j = child[l];
  child[l] = static_cast<std::uint16_t>(i);
  parent[j] = static_cast<std::uint16_t>(n);
  if (j < kLeafCode) parent[j + 1] = static_cast<std::uint16_t>(n);
  child[n] = static_cast<std::uint16_t>(j);
  // The table names positions, so two leaves changing places change nothing in it.
  if ((i < kLeafCode || j < kLeafCode) &&
      (NodeDepth[n] < CodeTableBits || NodeDepth[l] < CodeTableBits)) {
    RefreshCodeTable(n);
    RefreshCodeTable(l);
  }
  return l;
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
    int p = n - 1;
    while (f < Freq[p])
      --p;
    ++p;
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
