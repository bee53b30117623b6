// CRC-32C by tables (8 bytes a step) and by the SSE 4.2 instruction (three lanes at once).
#include "payload/crc32c.h"

#include <array>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <nmmintrin.h>
#endif

namespace payload {
namespace {

constexpr std::uint32_t Polynomial = 0x82F63B78U;  // reflected

// Tables[k][b] is the CRC register after the byte b and k zero bytes, so the 8 look-ups of a step
// are independent of each other ("slicing by 8").
using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

// Made at the first use rather than stored in the program: the Windows pre-installer's size
// budget has no room for 8 KB of tables that a few microseconds compute.
CrcTables MakeCrcTables() {
  CrcTables tables{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit)
      c = (c & 1U) != 0 ? (c >> 1) ^ Polynomial : c >> 1;
    tables[0][i] = c;
  }
  for (std::size_t k = 1; k < 8; ++k) {
    for (std::size_t i = 0; i < 256; ++i) {
      const std::uint32_t prev = tables[k - 1][i];
      tables[k][i] = (prev >> 8) ^ tables[0][prev & 0xFFU];
    }
  }
  return tables;
}
// Made before main, when no second thread can exist yet: a function-local static would need the
// C++ library's thread-safe initialisation, whose locks cost the Windows pre-installer 3 KB.
const CrcTables crc_tables = MakeCrcTables();
const CrcTables& Tables() {
  return crc_tables;
}

std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint32_t TablesRegister(std::uint32_t c, const std::uint8_t* data, std::size_t size) {
  const CrcTables& t = Tables();
  for (; size >= 8; data += 8, size -= 8) {
    const std::uint32_t lo = c ^ Le32(data);
    const std::uint32_t hi = Le32(data + 4);
    c = t[7][lo & 0xFFU] ^ t[6][(lo >> 8) & 0xFFU] ^ t[5][(lo >> 16) & 0xFFU] ^ t[4][lo >> 24] ^
        t[3][hi & 0xFFU] ^ t[2][(hi >> 8) & 0xFFU] ^ t[1][(hi >> 16) & 0xFFU] ^ t[0][hi >> 24];
  }
  for (; size > 0; ++data, --size)
    c = t[0][(c ^ *data) & 0xFFU] ^ (c >> 8);
  return c;
}

#if defined(__x86_64__) || defined(__i386__)

// The instruction takes three cycles and can start one a cycle, so three lanes of LaneSize bytes
// run side by side; their registers are then joined. The register is linear over GF(2): running
// over n more bytes turns a register r into Shift(r) ^ (the register of those bytes from 0), and
// Shift, n zero bytes, is a 32x32 bit matrix, here as four tables of 256 entries.
constexpr std::size_t LaneSize = 4096;

struct ShiftTables {
  std::array<std::array<std::uint32_t, 256>, 4> t;
};

// The matrix of one zero byte, as the images of the 32 unit vectors, raised to LaneSize by
// squaring.
ShiftTables MakeShiftTables() {
  using Matrix = std::array<std::uint32_t, 32>;
  auto apply = [](const Matrix& m, std::uint32_t v) {
    std::uint32_t r = 0;
    for (int i = 0; v != 0; ++i, v >>= 1)
      if ((v & 1U) != 0) r ^= m[static_cast<std::size_t>(i)];
    return r;
  };
  auto multiply = [&](const Matrix& a, const Matrix& b) {  // a after b
    Matrix r{};
    for (std::size_t i = 0; i < 32; ++i)
      r[i] = apply(a, b[i]);
    return r;
  };
  Matrix byte{};
  for (std::size_t i = 0; i < 32; ++i) {
    const std::uint32_t v = 1U << i;
    byte[i] = Tables()[0][v & 0xFFU] ^ (v >> 8);
  }
  Matrix power{};
  for (std::size_t i = 0; i < 32; ++i)
    power[i] = 1U << i;
  for (std::size_t n = LaneSize; n != 0; n >>= 1) {
    if ((n & 1U) != 0) power = multiply(byte, power);
    byte = multiply(byte, byte);
  }
  ShiftTables s{};
  for (std::size_t k = 0; k < 4; ++k)
    for (std::uint32_t b = 0; b < 256; ++b)
      s.t[k][b] = apply(power, b << (8 * k));
  return s;
}
const ShiftTables shift_tables = MakeShiftTables();

std::uint32_t ShiftLane(const ShiftTables& s, std::uint32_t c) {
  return s.t[0][c & 0xFFU] ^ s.t[1][(c >> 8) & 0xFFU] ^ s.t[2][(c >> 16) & 0xFFU] ^ s.t[3][c >> 24];
}

__attribute__((target("sse4.2"))) std::uint32_t Step(std::uint32_t c, const std::uint8_t* p) {
#if defined(__x86_64__)
  std::uint64_t v;
  __builtin_memcpy(&v, p, 8);
  return static_cast<std::uint32_t>(_mm_crc32_u64(c, v));
#else
  std::uint32_t lo, hi;
  __builtin_memcpy(&lo, p, 4);
  __builtin_memcpy(&hi, p + 4, 4);
  return _mm_crc32_u32(_mm_crc32_u32(c, lo), hi);
#endif
}

__attribute__((target("sse4.2"))) std::uint32_t InstructionRegister(std::uint32_t c,
                                                                    const std::uint8_t* data,
                                                                    std::size_t size) {
  if (size >= 3 * LaneSize) {
    const ShiftTables& shift = shift_tables;
    for (; size >= 3 * LaneSize; data += 3 * LaneSize, size -= 3 * LaneSize) {
      std::uint32_t a = c, b = 0, d = 0;
      const std::uint8_t* pb = data + LaneSize;
      const std::uint8_t* pd = data + 2 * LaneSize;
      for (std::size_t i = 0; i < LaneSize; i += 8) {
        a = Step(a, data + i);
        b = Step(b, pb + i);
        d = Step(d, pd + i);
      }
      c = ShiftLane(shift, ShiftLane(shift, a) ^ b) ^ d;
    }
  }
  for (; size >= 8; data += 8, size -= 8)
    c = Step(c, data);
  for (; size > 0; ++data, --size)
    c = _mm_crc32_u8(c, *data);
  return c;
}

// CPUID leaf 1 tells SSE 4.2 in bit 20 of ECX; asked directly, since the compiler's own
// detection brings in 5 KB of tables for every feature there is.
bool DetectInstruction() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  return __get_cpuid(1, &a, &b, &c, &d) != 0 && (c & bit_SSE4_2) != 0;
}
const bool has_instruction = DetectInstruction();

#endif

}  // namespace

std::uint32_t Crc32cTables(const std::uint8_t* data, std::size_t size, std::uint32_t previous) {
  return ~TablesRegister(~previous, data, size);
}

bool HasCrc32cInstruction() {
#if defined(__x86_64__) || defined(__i386__)
  return has_instruction;
#else
  return false;
#endif
}

std::uint32_t Crc32cInstruction(const std::uint8_t* data, std::size_t size,
                                std::uint32_t previous) {
#if defined(__x86_64__) || defined(__i386__)
  return ~InstructionRegister(~previous, data, size);
#else
  return Crc32cTables(data, size, previous);
#endif
}

std::uint32_t Crc32c(const std::uint8_t* data, std::size_t size, std::uint32_t previous) {
  return HasCrc32cInstruction() ? Crc32cInstruction(data, size, previous)
                                : Crc32cTables(data, size, previous);
}

}  // namespace payload
