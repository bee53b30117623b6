// Little-endian fields and names compared without regard to ASCII case: what the payload's two
// formats (payload_format, resource_checksums) read and write alike. Internal to payload/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace payload::fields {

inline std::uint64_t Get(const std::uint8_t* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i)
    v = (v << 8) | p[i];
  return v;
}

inline void Put(std::string& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i)
    out.push_back(static_cast<char>((v >> (8 * i)) & 0xFFU));
}

inline char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool SameIgnoringCase(const std::uint8_t* stored, std::size_t length,
                             std::string_view asked) {
  if (length != asked.size()) return false;
  for (std::size_t i = 0; i < length; ++i)
    if (Lower(static_cast<char>(stored[i])) != Lower(asked[i])) return false;
  return true;
}

}  // namespace payload::fields
