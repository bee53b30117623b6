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

#include <cstring>
#include <new>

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

// --- Bit input --------------------------------------------------------------------------------
namespace {

// Tops the window up to 9..16 valid bits, one requested byte at a time. A request that does not
// deliver exactly one byte (the end of the input) reads as the byte 0, so a stream that ends
// early decodes from zero bits and never stalls.
inline void Refill(TLzhReadProc ReadProc) {
  while (BitCount <= 8) {
    std::uint8_t byte = 0;
    std::uint16_t got = 0;
    ReadProc(&byte, 1, got);
    const unsigned value = got == 1 ? byte : 0u;
    BitBuf = static_cast<std::uint16_t>(BitBuf | (value << (8 - BitCount)));
    BitCount = static_cast<std::uint8_t>(BitCount + 8);
  }
}

}  // namespace

std::uint16_t ReadBit(TLzhReadProc ReadProc) {
  Refill(ReadProc);
  const auto bit = static_cast<std::uint16_t>(BitBuf >> 15);
  BitBuf = static_cast<std::uint16_t>(BitBuf << 1);
  BitCount = static_cast<std::uint8_t>(BitCount - 1);
  return bit;
}

std::uint16_t Read8Bits(TLzhReadProc ReadProc) {
  Refill(ReadProc);
  const auto bits = static_cast<std::uint16_t>(BitBuf >> 8);
  BitBuf = static_cast<std::uint16_t>(BitBuf << 8);
  BitCount = static_cast<std::uint8_t>(BitCount - 8);
  return bits;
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
}

std::int16_t DecodeSymbol(TLzhReadProc ReadProc) {
  // The code is read from the tree as it stands before this symbol is counted.
  unsigned c = Child[RootNode];
  while (c < static_cast<unsigned>(NodeCount)) {
    c += ReadBit(ReadProc);
    c = Child[c];
  }
  const int symbol = static_cast<int>(c) - NodeCount;
  UpdateTree(symbol);
  return static_cast<std::int16_t>(symbol);
}

void UpdateTree(int Symbol) {
  // Tested before counting: the root may stand at RebuildLimit between two symbols, never above.
  if (Freq[RootNode] == RebuildLimit) RebuildTree();
  unsigned n = Parent[Symbol + NodeCount];
  do {
    const std::uint16_t k = ++Freq[n];
    // Strict tests throughout: an equal neighbour causes no exchange, and the partner is the
    // last node still below k. The sentinel behind the root ends every scan.
    if (Freq[n + 1] < k) {
      unsigned l = n + 1;
      while (Freq[l + 1] < k)
        ++l;
      Freq[n] = Freq[l];
      Freq[l] = k;
      // The subtrees change places; the positions' own Parent entries stay.
      const unsigned i = Child[n];
      Parent[i] = static_cast<std::uint16_t>(l);
      if (i < static_cast<unsigned>(NodeCount)) Parent[i + 1] = static_cast<std::uint16_t>(l);
      const unsigned j = Child[l];
      Child[l] = static_cast<std::uint16_t>(i);
      Parent[j] = static_cast<std::uint16_t>(n);
      if (j < static_cast<unsigned>(NodeCount)) Parent[j + 1] = static_cast<std::uint16_t>(n);
      Child[n] = static_cast<std::uint16_t>(j);
      n = l;
    }
    n = Parent[n];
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
}

// --- Stream decoder ---------------------------------------------------------------------------
std::uint16_t DecodeOffset(TLzhReadProc ReadProc) {
  // The first 8 bits hold the whole prefix code and the first 8 - l lower bits.
  unsigned i = Read8Bits(ReadProc);
  const unsigned high = OffsetHigh[i];
  const unsigned length = OffsetCodeLen[i];
  for (unsigned k = 0; k < length - 2; ++k)
    i = ((i << 1) + ReadBit(ReadProc)) & 0xFFFFu;
  return static_cast<std::uint16_t>((high << OffsetLowBits) | (i & 0x3Fu));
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
  AllocTables();
  try {
    InitTree();
    std::memset(RingBuf, InitialFill, InitialSpaces);
    // Positions 4036..4095 are not read by a well-formed stream before they are written; they
    // start as zero bytes so that every stream, well-formed or not, decodes the same way.
    std::memset(RingBuf + InitialSpaces, 0, WindowSize - InitialSpaces);
    unsigned r = InitialSpaces;
    // 64 bits: a match that crosses a declared length near INT32_MAX must not overflow the count.
    std::int64_t count = 0;
    std::uint16_t done = 0;
    while (count < Length) {
      const int symbol = DecodeSymbol(ReadProc);
      if (symbol < LiteralCount) {
        const auto byte = static_cast<std::uint8_t>(symbol);
        WriteProc(&byte, 1, done);
        RingBuf[r] = byte;
        r = (r + 1) & WindowMask;
        ++count;
      } else {
        // Byte by byte: each step reads before it stores, so a match may copy its own output,
        // and distance field 4095 reads the byte about to be overwritten.
        unsigned from = (r - DecodeOffset(ReadProc) - 1) & WindowMask;
        for (int k = symbol - MatchSymbolBias; k > 0; --k) {
          const std::uint8_t byte = RingBuf[from];
          WriteProc(&byte, 1, done);
          RingBuf[r] = byte;
          r = (r + 1) & WindowMask;
          from = (from + 1) & WindowMask;
          ++count;
        }
      }
    }
  } catch (...) {
    FreeTables();
    throw;
  }
  FreeTables();
}

}  // namespace lzh
