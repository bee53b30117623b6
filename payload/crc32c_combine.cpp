// Joining two pieces' CRC-32Cs by arithmetic on polynomials over GF(2), without their bytes.
//
// The register holds a polynomial of degree below 32, reflected: bit 31 is the coefficient of x^0,
// bit 0 that of x^31. A zero bit through the register multiplies it by x modulo the CRC's
// polynomial P, and the register is linear in what it starts from: after the bytes of B, a
// register r has become r * x^(8 * size of B) ^ (the register B gives from 0). With the final
// inversion of each CRC and the start from all ones, the ones' share cancels, and
//   Crc32c(A then B) = Crc32c(A) * x^(8 * size of B) mod P  ^  Crc32c(B).
// The power of x comes from repeated squaring, so the cost grows with the bits of the size (at
// most 64 multiplications of 32 steps), not with the size.
// In a file of its own: only the programs that join pieces carry it.
#include "payload/crc32c.h"

namespace payload {
namespace {

constexpr std::uint32_t Polynomial = 0x82F63B78U;  // reflected, without x^32
constexpr std::uint32_t One = 0x80000000U;         // x^0

// a * x mod P: the coefficient of x^31 moves out at bit 0 and, as x^32, is replaced by P.
std::uint32_t TimesX(std::uint32_t a) {
  return (a & 1U) != 0 ? (a >> 1) ^ Polynomial : a >> 1;
}

// a * b mod P: b * x^k summed over the coefficients k of a that are 1, lowest k first.
std::uint32_t Multiply(std::uint32_t a, std::uint32_t b) {
  std::uint32_t product = 0;
  for (std::uint32_t bit = One; bit != 0; bit >>= 1) {
    if ((a & bit) != 0) product ^= b;
    b = TimesX(b);
  }
  return product;
}

// x^(8 * bytes) mod P.
std::uint32_t XToEightTimes(std::uint64_t bytes) {
  std::uint32_t square = One;  // x^(8 * 2^k) for the bit k of bytes at hand
  for (int i = 0; i < 8; ++i)
    square = TimesX(square);
  std::uint32_t power = One;
  for (; bytes != 0; bytes >>= 1) {
    if ((bytes & 1U) != 0) power = Multiply(power, square);
    square = Multiply(square, square);
  }
  return power;
}

}  // namespace

std::uint32_t Crc32cCombine(std::uint32_t crc_a, std::uint32_t crc_b, std::uint64_t size_b) {
  return Multiply(crc_a, XToEightTimes(size_b)) ^ crc_b;
}

}  // namespace payload
