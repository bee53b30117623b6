// lzh_decoder: the LZH stream decoder written once over any byte source and byte sink.
//
// lzh.cpp instantiates it over the two callbacks (LzhDecode, and the bit readers and symbol
// decoder of the unit's interface); compress.cpp instantiates it over its own input and output
// buffers, so that the compiler sees through the per-byte source and sink.
//
// The source and the sink are as decoder_shape.h sets them out (DecoderSource, DecoderSink),
// checked where DecodeStream is instantiated.
//
// Both loops decode with the unit's model, DecoderModel (decompress/model.h), which keeps the tree
// and its decode table; here are only the bit input and the loops. The reference loop takes every
// bit through the unit's bit input (BitBuf, BitCount) and the tree walk, asking the source for a
// byte exactly when the bit input does. The fast loop runs while the source holds enough bytes
// that no item can reach past them: it keeps a bit buffer of the machine's word in a local,
// refilled from the source's bytes once per item, decodes the first 8 code bits with one look-up in
// the model's CodeTable, counts along the way down it knows, and copies matches in blocks. Bytes it
// has taken into its bit buffer and not used are given back when it stops, so the source is asked
// for the byte behind its own bytes at the very moment the reference loop would ask: the two loops
// are indistinguishable from outside.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decompress/decoder_shape.h"
#include "decompress/lzh.h"
#include "decompress/model.h"

namespace lzh {

// --- Bit input over a source -----------------------------------------------------------------
// These are ReadBit, Read8Bits, DecodeSymbol and DecodeOffset of the unit's interface, for any
// source.
template <class Source>
inline void RefillFrom(Source& source) {
  while (BitCount <= 8) {
    const unsigned byte = source.Fetch();
    BitBuf = static_cast<std::uint16_t>(BitBuf | (byte << (8 - BitCount)));
    BitCount = static_cast<std::uint8_t>(BitCount + 8);
  }
}

template <class Source>
inline std::uint16_t ReadBitFrom(Source& source) {
  RefillFrom(source);
  const auto bit = static_cast<std::uint16_t>(BitBuf >> 15);
  BitBuf = static_cast<std::uint16_t>(BitBuf << 1);
  BitCount = static_cast<std::uint8_t>(BitCount - 1);
  return bit;
}

template <class Source>
inline std::uint16_t Read8BitsFrom(Source& source) {
  RefillFrom(source);
  const auto bits = static_cast<std::uint16_t>(BitBuf >> 8);
  BitBuf = static_cast<std::uint16_t>(BitBuf << 8);
  BitCount = static_cast<std::uint8_t>(BitCount - 8);
  return bits;
}

template <class Source>
inline std::int16_t DecodeSymbolFrom(Source& source) {
  Model& model = DecoderModel;
  // The code is read from the tree as it stands before this symbol is counted.
  unsigned c = model.Child[RootNode];
  while (c < static_cast<unsigned>(NodeCount)) {
    c += ReadBitFrom(source);
    c = model.Child[c];
  }
  const int symbol = static_cast<int>(c) - NodeCount;
  model.UpdateTree(symbol);
  return static_cast<std::int16_t>(symbol);
}

template <class Source>
inline std::uint16_t DecodeOffsetFrom(Source& source) {
  // The first 8 bits hold the whole prefix code and the first 8 - l lower bits.
  unsigned i = Read8BitsFrom(source);
  const unsigned high = OffsetHigh[i];
  const unsigned length = OffsetCodeLen[i];
  for (unsigned k = 0; k < length - 2; ++k)
    i = ((i << 1) + ReadBitFrom(source)) & 0xFFFFu;
  return static_cast<std::uint16_t>((high << OffsetLowBits) | (i & 0x3Fu));
}

namespace detail {

// The fast loop stops while this many bytes are still unread in the source. An item takes at most
// 313 code bits (the deepest leaf of 314) and 14 distance bits, and a refill looks 8 bytes ahead:
// with this margin no item of the fast loop reaches the bytes the source does not hold, nor a
// point where the bit input would ask for them.
inline constexpr std::size_t FastMargin = 64;
static_assert(FastMargin * 8 > (SymbolCount - 1) + 14 + 8 + 64, "the margin covers one item");

// The fast loop's bit buffer: the widest word the target shifts in one instruction (64 bits on
// x86-64; on i686 a 64-bit buffer took two registers and several instructions a shift, of the
// seven registers there are). Refilled once per item, it holds at least WordBits - 8 bits then:
// enough for the table's 8 and, refilled again where fewer than 14 are left, a distance's 14.
using BitWord = std::uintptr_t;
inline constexpr unsigned WordBits = sizeof(BitWord) * 8;
static_assert(WordBits >= 32, "a refill leaves at least 24 bits");

inline BitWord LoadBigEndianWord(const std::uint8_t* p) {
  BitWord v = 0;
  for (unsigned i = 0; i < sizeof(BitWord); ++i)
    v = (v << 8) | p[i];
  return v;
}

// Stores one produced byte at the window position; a full window is handed over first.
template <class Sink>
inline void PutByte(Sink& sink, std::uint8_t* window, unsigned& r, std::uint8_t byte) {
  if (r == Sink::Size) {
    sink.Wrap();
    r = 0;
  }
  window[r] = byte;
  sink.Emit(window + r, 1);
  ++r;
}

// Byte by byte: each step reads before it stores, so a match may copy its own output, and the
// farthest distance reads the byte about to be overwritten.
template <class Sink>
inline void CopyMatchBytes(Sink& sink, std::uint8_t* window, unsigned& r, unsigned distance,
                           unsigned length) {
  unsigned from = (r - distance) & (Sink::Size - 1);
  for (; length > 0; --length) {
    PutByte(sink, window, r, window[from]);
    from = (from + 1) & (Sink::Size - 1);
  }
}

// The fast loop: decodes items while the source holds FastMargin bytes beyond them. Kept a function
// of its own wherever it is instantiated: inlined into a caller with more state of its own (the
// container check's decode, with its exception handling), its registers were spilled and the
// whole decode ran 4 to 7 % slower than the same loop out of line.
template <class Source, class Sink>
[[gnu::noinline]] void DecodeFast(std::int32_t Length, std::int64_t& produced, Source& source,
                                  Sink& sink, std::uint8_t* window, unsigned& position) {
  // Block copies read and write up to 15 bytes past a match: into the slack behind the window, or
  // over bytes far older than the farthest distance (also the window's initial bytes, which lie
  // out of reach of those writes until they are out of reach of every match as well).
  static_assert(Sink::Slack >= 16 && Sink::Size >= 4 * WindowSize);
  const std::uint8_t* const begin = source.Next();
  const std::uint8_t* in = begin;
  const std::uint8_t* const limit = begin + (source.Ready() - FastMargin);
  // The count and the window position in locals while the loop runs, stored back when it stops:
  // through the references every byte stored in the window, which may alias them, sent them to
  // memory and back.
  std::int64_t count = produced;
  unsigned r = position;
  // The next `avail` bits of the stream stand in the top bits of `bits`; below them may follow
  // bits of bytes already loaded but not yet counted.
  BitWord bits = static_cast<BitWord>(BitBuf) << (WordBits - 16);
  unsigned avail = BitCount;
  // The model's arrays at hand in locals for the whole loop.
  Model& model = DecoderModel;
  const std::uint16_t* const child = model.Child;
  const std::uint16_t* const codeTable = model.CodeTable;
  const std::uint16_t(*const codePath)[CodeTableBits] = model.CodePath;
  std::uint16_t path[SymbolCount];  // the way down to the leaf; no leaf lies deeper than 313
  auto refill = [&] {
    bits |= LoadBigEndianWord(in) >> avail;
    in += (WordBits - 1 - avail) >> 3;
    avail |= WordBits - 8;
  };
  while (count < Length && in <= limit) {
    refill();
    const auto top = static_cast<unsigned>(bits >> (WordBits - CodeTableBits));
    const unsigned entry = codeTable[top];
    unsigned depth = entry >> CodeTableShift;
    bits <<= depth;
    avail -= depth;
    // The table's way serves as it stands (nothing changes it before the count has used it); a
    // longer code's way is built on a copy of it.
    const std::uint16_t* way = codePath[top];
    unsigned c = child[entry & CodeTableNodeMask];
    if (c < static_cast<unsigned>(NodeCount)) {
      std::memcpy(path, way, sizeof codePath[top]);
      way = path;
      do {
        if (avail == 0) refill();
        c += static_cast<unsigned>(bits >> (WordBits - 1));
        bits <<= 1;
        --avail;
        path[depth++] = static_cast<std::uint16_t>(c);
        c = child[c];
      } while (c < static_cast<unsigned>(NodeCount));
    }
    const unsigned symbol = c - static_cast<unsigned>(NodeCount);
    model.UpdatePath(static_cast<int>(symbol), way, depth);
    if (symbol < static_cast<unsigned>(LiteralCount)) {
      PutByte(sink, window, r, static_cast<std::uint8_t>(symbol));
      ++count;
      continue;
    }
    if (avail < 14) refill();
    const auto i = static_cast<unsigned>(bits >> (WordBits - 8));
    const unsigned codeLength = OffsetCodeLen[i];
    const unsigned low = static_cast<unsigned>(bits >> (WordBits - codeLength - OffsetLowBits)) &
                         ((1u << OffsetLowBits) - 1);
    bits <<= codeLength + OffsetLowBits;
    avail -= codeLength + OffsetLowBits;
    const unsigned distance = ((static_cast<unsigned>(OffsetHigh[i]) << OffsetLowBits) | low) + 1;
    const unsigned length = symbol - MatchSymbolBias;
    count += length;
    const unsigned from = (r - distance) & (Sink::Size - 1);
    if (r + length <= Sink::Size && from + length <= Sink::Size) {
      std::uint8_t* dst = window + r;
      const std::uint8_t* src = window + from;
      if (distance >= 16) {
        // Each block reads bytes stored before it (or, behind a wrap, far ahead of the match).
        // The first whatever the length, which most matches do not pass, so that no branch
        // hangs on it.
        std::memcpy(dst, src, 16);
        for (unsigned k = 16; k < length; k += 16)
          std::memcpy(dst + k, src + k, 16);
      } else if (distance >= 8) {
        std::memcpy(dst, src, 8);
        std::memcpy(dst + 8, src + 8, 8);
        for (unsigned k = 16; k < length; k += 8)
          std::memcpy(dst + k, src + k, 8);
      } else {
        for (unsigned k = 0; k < length; ++k)
          dst[k] = src[k];
      }
      sink.Emit(dst, length);
      r += length;
    } else {
      CopyMatchBytes(sink, window, r, distance, length);
    }
  }
  // Hand back the whole bytes not used; the bit input keeps the rest of the current byte.
  in -= avail >> 3;
  avail &= 7;
  bits = avail == 0 ? 0 : bits & ~(~BitWord{0} >> avail);
  BitBuf = static_cast<std::uint16_t>(bits >> (WordBits - 16));
  BitCount = static_cast<std::uint8_t>(avail);
  source.Skip(in - begin);
  produced = count;
  position = r;
}

}  // namespace detail

namespace detail {

// InitTree, the window's initial bytes, then items until at least Length bytes are out.
template <class Source, class Sink>
void DecodeItems(std::int32_t Length, Source& source, Sink& sink) {
  static_assert(Sink::Size >= WindowSize && (Sink::Size & (Sink::Size - 1)) == 0);
  DecoderModel.InitTree();
  std::uint8_t* const window = sink.Window();
  // The WindowSize bytes behind the first position: the spaces, and behind them the tail that a
  // well-formed stream never reads before writing it, as zero bytes so that every stream decodes
  // the same way.
  for (unsigned k = 1; k <= static_cast<unsigned>(WindowSize); ++k) {
    window[(Sink::Start - k) & (Sink::Size - 1)] =
        k <= static_cast<unsigned>(InitialSpaces) ? InitialFill : 0;
  }
  unsigned r = Sink::Start;
  // 64 bits: a match that crosses a declared length near INT32_MAX must not overflow the count.
  std::int64_t count = 0;
  while (count < Length) {
    if constexpr (Source::Buffered) {
      if (source.Ready() >= FastMargin) {
        DecodeFast(Length, count, source, sink, window, r);
        continue;
      }
    }
    const int symbol = DecodeSymbolFrom(source);
    if (symbol < LiteralCount) {
      PutByte(sink, window, r, static_cast<std::uint8_t>(symbol));
      ++count;
    } else {
      const unsigned distance = DecodeOffsetFrom(source) + 1u;
      const auto length = static_cast<unsigned>(symbol - MatchSymbolBias);
      CopyMatchBytes(sink, window, r, distance, length);
      count += length;
    }
  }
  sink.Finish(r);
}

}  // namespace detail

// LzhDecode over any source and sink: obtains the work areas, decodes a stream of Length bytes
// (nothing for 0 or less) and releases them, also when an error leaves the decoding.
template <DecoderSource Source, DecoderSink Sink>
void DecodeStream(std::int32_t Length, Source& source, Sink& sink) {
  AllocTables();
  try {
    detail::DecodeItems(Length, source, sink);
  } catch (...) {
    FreeTables();
    throw;
  }
  FreeTables();
}

}  // namespace lzh
