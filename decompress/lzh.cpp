// lzh: bit input and the LZH stream decoder over the unit's callbacks, the distance code, the work
// areas, and the unit's procedural model, which is the Model DecoderModel (decompress/model.h).
#include "decompress/lzh.h"

#include <cstddef>
#include <new>

#include "decompress/lzh_decoder.h"
#include "decompress/model.h"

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
constinit Model DecoderModel;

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
  // Lends nothing, so nothing is ever taken from it nor given back.
  static void Skip(std::ptrdiff_t) {}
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
  DecoderModel.InitTree();
}

std::int16_t DecodeSymbol(TLzhReadProc ReadProc) {
  CallbackSource source{ReadProc};
  return DecodeSymbolFrom(source);
}

void UpdateTree(int Symbol) {
  DecoderModel.UpdateTree(Symbol);
}

void RebuildTree() {
  DecoderModel.RebuildTree();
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
  // The tree arrays are the model's for this decode.
  DecoderModel.Freq = Freq;
  DecoderModel.Parent = Parent;
  DecoderModel.Child = Child;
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
  DecoderModel.Freq = DecoderModel.Parent = DecoderModel.Child = nullptr;
}

void LzhDecode(std::int32_t Length, TLzhReadProc ReadProc, TLzhWriteProc WriteProc) {
  CallbackSource source{ReadProc};
  CallbackSink sink{WriteProc};
  DecodeStream(Length, source, sink);
}

}  // namespace lzh
