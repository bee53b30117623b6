// The uncaught-error report's text: the error's class name, the two fixed lines.
#include "platform/report_text.h"

#include <string_view>
#include <typeinfo>

#include "platform/platform.h"

namespace platform::report {
namespace {

// The last name in a plain class name as the compiler encodes it: an optional '*' (internal
// linkage), then "N" <names> "E" for a nested name, or one name, optionally after "St" (std::);
// each name is its length in decimal and its characters. Anything else answers the empty string.
// Enough for the standard library's own errors without linking a whole demangler for them.
std::string_view LastEncodedName(std::string_view encoded) {
  if (encoded.starts_with('*')) encoded.remove_prefix(1);
  if (encoded.starts_with('N')) {
    if (!encoded.ends_with('E')) return {};
    encoded.remove_prefix(1);
    encoded.remove_suffix(1);
  }
  if (encoded.starts_with("St")) encoded.remove_prefix(2);
  std::string_view last;
  while (!encoded.empty()) {
    std::size_t length = 0;
    std::size_t digits = 0;
    while (digits < encoded.size() && encoded[digits] >= '0' && encoded[digits] <= '9' &&
           length <= encoded.size()) {
      length = length * 10 + static_cast<std::size_t>(encoded[digits] - '0');
      ++digits;
    }
    if (digits == 0 || length == 0 || length > encoded.size() - digits) return {};
    last = encoded.substr(digits, length);
    encoded.remove_prefix(digits + length);
  }
  return last;
}

}  // namespace

std::string ClassName(const std::exception& error) {
  if (const auto* own = dynamic_cast<const Exception*>(&error)) return own->ClassName();
  const char* encoded = typeid(error).name();
  const std::string_view last = LastEncodedName(encoded);
  return last.empty() ? std::string(encoded) : std::string(last);
}

std::string Format(const std::string& class_name, const std::string& module, std::uintptr_t offset,
                   const std::string& message) {
  // By hand, not through snprintf: on Windows that would bring the C run time's whole formatted
  // output (with its floating-point conversion, about 90 KB) into the pre-installer.
  const auto value = static_cast<std::uint32_t>(offset & 0xFFFFFFFFU);
  char address[9];
  for (int digit = 0; digit < 8; ++digit)
    address[digit] = "0123456789ABCDEF"[(value >> (28 - 4 * digit)) & 0xFU];
  address[8] = '\0';
  std::string text = "Exception " + class_name + " in Modul " + module + " bei " + address + ".";
  text += "\n";
  text += message;
  if (!message.empty() && message.back() != '.') text += ".";
  return text;
}

}  // namespace platform::report

namespace platform {

std::string UncaughtErrorText(const std::exception& error) {
  const auto* own = dynamic_cast<const Exception*>(&error);
  const void* address = own != nullptr ? own->RaiseAddress() : nullptr;
  return report::Format(report::ClassName(error), report::ProgramFileName(),
                        report::OffsetFromLoadAddress(address), error.what());
}

}  // namespace platform
