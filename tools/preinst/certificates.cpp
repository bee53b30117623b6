// certificates: the WIN_CERTIFICATE entries walked, each signature's DER length read.
#include "tools/preinst/certificates.h"

#include <algorithm>

namespace preinst {
namespace {

constexpr std::uint16_t Revision2 = 0x0200;
constexpr std::uint16_t PkcsSignedData = 2;
constexpr std::uint64_t HeaderSize = 8;

// The length of the DER element at `at` (its tag, length and contents), which must be a
// SEQUENCE within `end`; 0 when it is none.
std::uint64_t DerSequenceLength(ByteView file, std::uint64_t at, std::uint64_t end) {
  auto byte = [&](std::uint64_t i) { return file[static_cast<std::size_t>(i)]; };
  if (end - at < 2 || byte(at) != 0x30) return 0;
  const std::uint8_t first = byte(at + 1);
  if (first < 0x80) return 2 + std::uint64_t{first};
  // The long form: 1 to 4 bytes of length (an indefinite length is no DER).
  const std::uint64_t count = first & 0x7FU;
  if (count == 0 || count > 4 || end - at < 2 + count) return 0;
  std::uint64_t length = 0;
  for (std::uint64_t k = 0; k < count; ++k)
    length = (length << 8) | byte(at + 2 + k);
  return 2 + count + length;
}

}  // namespace

std::vector<std::string> CertificateTableProblems(ByteView file, std::uint64_t offset,
                                                  std::uint64_t size) {
  std::vector<std::string> problems;
  if (offset % 8 != 0) problems.push_back("the certificate table does not start on 8 bytes");
  std::uint64_t pos = 0;
  std::size_t entries = 0;
  while (pos < size) {
    const std::uint64_t at = offset + pos;
    if (size - pos < HeaderSize) {
      problems.push_back("the certificate table ends in a cut-off entry");
      return problems;
    }
    const std::uint64_t length = Get32(file, at);
    if (length < HeaderSize || length > size - pos) {
      problems.push_back("a certificate entry's length (" + std::to_string(length) +
                         ") does not fit the certificate table");
      return problems;
    }
    ++entries;
    const std::uint16_t revision = Get16(file, at + 4);
    const std::uint16_t type = Get16(file, at + 6);
    // The entry's room: its length, then zeros to the next 8, as far as the table reaches.
    const std::uint64_t room = std::min(AlignUp(length, 8), size - pos);
    if (revision != Revision2 || type != PkcsSignedData) {
      problems.push_back("a certificate entry of revision " + std::to_string(revision) +
                         " and type " + std::to_string(type) +
                         " is no PKCS#7 signature, which is all Windows checks");
    } else {
      const std::uint64_t der = DerSequenceLength(file, at + HeaderSize, at + length);
      if (der == 0 || der > length - HeaderSize) {
        problems.push_back("a certificate entry holds no PKCS#7 signature of its length");
      } else {
        const std::uint64_t used = AlignUp(HeaderSize + der, 8);
        std::uint64_t nonzero = 0;
        for (std::uint64_t k = HeaderSize + der; k < room; ++k)
          nonzero += file[static_cast<std::size_t>(at + k)] != 0 ? 1U : 0U;
        if (room > used || nonzero != 0)
          problems.push_back(std::to_string(room > used ? room - (HeaderSize + der) : nonzero) +
                             " bytes follow the signature inside the certificate table, which "
                             "the signature does not cover");
      }
    }
    if (entries == 2)
      problems.push_back(
          "the certificate table holds more than one entry; Windows checks "
          "only the first");
    pos += AlignUp(length, 8);
  }
  if (pos != size)
    problems.push_back("the certificate table's size (" + std::to_string(size) +
                       ") is not the sum of its entries' lengths aligned to 8 (" +
                       std::to_string(pos) + ")");
  return problems;
}

}  // namespace preinst
