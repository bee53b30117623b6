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

}  // namespace payload
