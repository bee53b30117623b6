// printable: names escaped for a terminal.
#include "tools/preinst/printable.h"

#include <cstdint>

namespace preinst {
namespace {

void Hex(std::string& out, const char* prefix, std::uint32_t value, int digits,
         const char* suffix) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += prefix;
  for (int i = digits - 1; i >= 0; --i)
    out.push_back(kDigits[(value >> (4 * i)) & 0xFU]);
  out += suffix;
}

// Characters that draw nothing themselves but change the line: shown by their number.
bool Invisible(std::uint32_t c) {
  return (c >= 0x80 && c <= 0x9F) || c == 0xAD || c == 0x061C || c == 0x180E ||
         (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB);
}

void AppendUtf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// One character of a valid encoding.
void AppendCharacter(std::string& out, std::uint32_t c) {
  if (c == '\\')
    out += "\\\\";
  else if (c < 0x20 || c == 0x7F)
    Hex(out, "\\x", c, 2, "");
  else if (Invisible(c))
    Hex(out, "\\u{", c, 4, "}");
  else
    AppendUtf8(out, c);
}

}  // namespace

std::string Printable(std::string_view bytes) {
  std::string out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    // The length and the smallest character of a sequence led by b; 0 for a byte that leads none.
    const std::size_t length = b < 0x80                 ? 1
                               : b >= 0xC2 && b <= 0xDF ? 2
                               : b >= 0xE0 && b <= 0xEF ? 3
                               : b >= 0xF0 && b <= 0xF4 ? 4
                                                        : 0;
    std::uint32_t c = length == 1   ? b
                      : length == 2 ? b & 0x1FU
                      : length == 3 ? b & 0x0FU
                                    : b & 0x07U;
    bool valid = length != 0 && i + length <= bytes.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<std::uint8_t>(bytes[i + k]);
      valid = (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3FU);
    }
    // Overlong forms, surrogates and numbers past Unicode are no characters.
    if (valid && length == 3) valid = c >= 0x800 && (c < 0xD800 || c > 0xDFFF);
    if (valid && length == 4) valid = c >= 0x10000 && c <= 0x10FFFF;
    if (!valid) {
      Hex(out, "\\x", b, 2, "");
      ++i;
      continue;
    }
    AppendCharacter(out, c);
    i += length;
  }
  return out;
}

std::string Printable(std::u16string_view units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const std::uint32_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      AppendCharacter(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00U));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      Hex(out, "\\u{", u, 4, "}");
    } else {
      AppendCharacter(out, u);
    }
  }
  return out;
}

}  // namespace preinst
