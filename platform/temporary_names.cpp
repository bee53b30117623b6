// temporary_names: the temporaries' names, drawn from a backend's random source.
#include "platform/temporary_names.h"

namespace platform::temporary {
namespace {

constexpr char Alphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr unsigned AlphabetSize = sizeof Alphabet - 1;

}  // namespace

std::string TemporaryName(const std::string& final_path, RandomSource random) {
  // Bytes beyond the last whole multiple of the alphabet's size are drawn again, so that every
  // character is as likely as any other.
  constexpr unsigned Limit = 256 / AlphabetSize * AlphabetSize;
  std::string suffix;
  while (suffix.size() < SuffixLength) {
    unsigned char bytes[32];
    if (!random(bytes, sizeof bytes)) return "";
    for (const unsigned char byte : bytes) {
      if (byte < Limit && suffix.size() < SuffixLength) suffix += Alphabet[byte % AlphabetSize];
    }
  }
  return final_path + "." + suffix + ".tmp";
}

}  // namespace platform::temporary
