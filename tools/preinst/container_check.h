// container_check: whether a "!HZL" container is well-formed, decoded in memory without writing
// anything: its magic, a declared length of 0 or more, and a stream that yields exactly that
// length from its own bytes.
//
// The decoder reads zero bits past the end of its input and stops at the declared length, so a
// cut-off or damaged stream still "decodes": this check refuses a stream that needs more than
// TrailingZeroBytes bytes behind its end (the bit input looks ahead that far at the end of a whole
// stream) and one whose last match runs past the declared length, which no encoder writes.
// Self-contained, so that another tool can share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace preinst {

inline constexpr std::size_t TrailingZeroBytes = 2;

// Empty when the container is well-formed, else why not ("no !HZL magic", ...).
std::string ContainerProblem(const std::uint8_t* data, std::size_t size);

}  // namespace preinst
