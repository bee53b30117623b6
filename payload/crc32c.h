// CRC-32C (Castagnoli, reflected, as iSCSI uses it): the checksum of the payload's entries.
//
// Every start of the pre-installer checks its whole payload, so this runs at memory speed where
// the processor has a CRC-32C instruction (SSE 4.2), chosen once at run time, and falls back to
// tables elsewhere. Both give the same values.
#pragma once

#include <cstddef>
#include <cstdint>

namespace payload {

// Pass the previous result to continue over a further piece.
std::uint32_t Crc32c(const std::uint8_t* data, std::size_t size, std::uint32_t previous = 0);

// The two implementations behind Crc32c, for the tests and the benchmarks.
std::uint32_t Crc32cTables(const std::uint8_t* data, std::size_t size, std::uint32_t previous = 0);
// Only where HasCrc32cInstruction() answers true.
std::uint32_t Crc32cInstruction(const std::uint8_t* data, std::size_t size,
                                std::uint32_t previous = 0);
bool HasCrc32cInstruction();

// The CRC-32C of a piece A followed by a piece B, from their own CRC-32Cs (each from 0) and B's
// size, without their bytes: so that the pieces of one entry can be checked apart, on several
// threads, and joined. Crc32cCombine(Crc32c(A), Crc32c(B), size of B) == Crc32c(A then B).
std::uint32_t Crc32cCombine(std::uint32_t crc_a, std::uint32_t crc_b, std::uint64_t size_b);

}  // namespace payload
