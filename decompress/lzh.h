// lzh: the LZH stream decoder (LZSS over a 4096-byte window, items coded with an adaptive Huffman
// code of 314 symbols) with its bit input and adaptive model.
//
// The stream is an unbroken run of bits, most significant bit of each byte first. Each item is a
// symbol of the adaptive code: 0..255 a literal byte, 256..313 a match of length symbol - 253
// (3..60), followed by the match's distance field: a fixed prefix code for its upper 6 bits, then
// 6 plain bits. Nothing marks the end; the caller's declared length does.
//
// The unit is procedural: its state (bit input, model arrays, window) lives at module level and
// serves one decode at a time; nothing here is re-entrant. The adaptive model itself is an object
// (lzh::Model, decompress/model.h): the unit's model arrays and its InitTree, UpdateTree and
// RebuildTree are the one instance the decoder keeps, exposed so that tests can look at it. An
// encoder keeps a Model of its own, so encoding and decoding may go on at the same time.
#pragma once

#include <array>
#include <cstdint>

#include "platform/files.h"

namespace lzh {

// --- Alphabet and model -----------------------------------------------------------------------
inline constexpr int LiteralCount = 256;
inline constexpr int MinMatch = 3;
inline constexpr int MaxMatch = 60;
inline constexpr int SymbolCount = LiteralCount + (MaxMatch - MinMatch + 1);  // 314
inline constexpr int NodeCount = 2 * SymbolCount - 1;                         // 627
inline constexpr int RootNode = NodeCount - 1;                                // 626
inline constexpr std::uint16_t RebuildLimit = 0x8000;
inline constexpr std::uint16_t FreqSentinel = 0xFFFF;
// Symbol 256 is the shortest match: a match of length n is symbol n + MatchSymbolBias.
inline constexpr int MatchSymbolBias = LiteralCount - MinMatch;  // 253

// Sizes of the model arrays: Freq has one sentinel entry behind the nodes; Parent is indexed by
// node (0..626) and by leaf code (627 + symbol).
inline constexpr int FreqSize = NodeCount + 1;              // 628
inline constexpr int ParentSize = NodeCount + SymbolCount;  // 941
inline constexpr int ChildSize = NodeCount;                 // 627

static_assert(SymbolCount == 314 && NodeCount == 627 && RootNode == 626);

// --- Window ----------------------------------------------------------------------------------
inline constexpr int WindowSize = 4096;
inline constexpr int WindowMask = WindowSize - 1;
// The window starts with this many spaces; the first byte produced goes right behind them.
inline constexpr int InitialSpaces = WindowSize - MaxMatch;  // 4036
inline constexpr std::uint8_t InitialFill = 0x20;
static_assert((WindowSize & WindowMask) == 0, "window arithmetic masks with WindowSize - 1");

// --- Distance code ---------------------------------------------------------------------------
// Indexed by the next 8 bits of input: the upper 6 bits of the distance field whose prefix code
// begins with those bits, and the length of that code (3..8).
extern const std::array<std::uint8_t, 256> OffsetHigh;
extern const std::array<std::uint8_t, 256> OffsetCodeLen;
inline constexpr int OffsetLowBits = 6;

// --- Callbacks -------------------------------------------------------------------------------
// Byte source: fill Dest with up to Count bytes and set Got on every call; fewer than Count
// means the input has ended (0 once exhausted), which is no error.
using TLzhReadProc = void (*)(std::uint8_t* Dest, std::uint16_t Count, std::uint16_t& Got);
// Byte sink: take Count bytes from Src and set Done. The decoder passes one byte per call and
// never reads Done.
using TLzhWriteProc = void (*)(const std::uint8_t* Src, std::uint16_t Count, std::uint16_t& Done);

// Raised when the decoder's work areas cannot be obtained or released.
class ElzhException : public platform::Exception {
 public:
  using platform::Exception::Exception;
  const char* ClassName() const noexcept override { return "ElzhException"; }
};

// --- Module state ----------------------------------------------------------------------------
// Bit input: the next BitCount bits of the stream stand in the top bits of BitBuf, the very next
// one in bit 15; every bit below them is 0. BitCount is 0..16.
extern std::uint16_t BitBuf;
extern std::uint8_t BitCount;

// Work areas, obtained by AllocTables and released by FreeTables; null between two decodes. The
// three tree arrays are lent to the decoder's Model while they are held.
extern std::uint8_t* RingBuf;  // WindowSize bytes
extern std::uint16_t* Freq;    // FreqSize entries
extern std::uint16_t* Parent;  // ParentSize entries
extern std::uint16_t* Child;   // ChildSize entries

// --- Bit input and adaptive model -------------------------------------------------------------
std::uint16_t ReadBit(TLzhReadProc ReadProc);
std::uint16_t Read8Bits(TLzhReadProc ReadProc);
// The model routines on the decoder's Model; its arrays must have been obtained.
void InitTree();
std::int16_t DecodeSymbol(TLzhReadProc ReadProc);
void UpdateTree(int Symbol);
void RebuildTree();

// --- Stream decoder --------------------------------------------------------------------------
std::uint16_t DecodeOffset(TLzhReadProc ReadProc);
void AllocTables();
void FreeTables();

// Decodes a whole stream of Length bytes (nothing for 0 or less) from ReadProc into WriteProc.
// Produces at least Length bytes: a match that reaches the length is produced whole, so up to
// MaxMatch - 1 bytes more. Never fails on bad input (it decodes into wrong bytes); raises
// ElzhException when its work areas cannot be obtained, and passes on what a callback raises.
void LzhDecode(std::int32_t Length, TLzhReadProc ReadProc, TLzhWriteProc WriteProc);

}  // namespace lzh
