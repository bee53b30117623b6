// The checksum table of the FILE resources as the publisher tool writes it: in a file of its own,
// so that the Windows program, which only reads the table, does not carry it (the linker takes a
// whole file or nothing, and the program has a size budget).
#include "payload/crc32c.h"
#include "payload/fields.h"
#include "payload/resource_checksums.h"

namespace payload {

std::string BuildChecksumTable(const std::vector<ChecksumRow>& rows) {
  std::string out(ChecksumTableMagic, sizeof ChecksumTableMagic);
  fields::Put(out, rows.size(), 4);
  for (const ChecksumRow& row : rows) {
    fields::Put(out, row.size, 4);
    fields::Put(out, row.crc, 4);
    fields::Put(out, row.name.size(), 2);
    out += row.name;
  }
  fields::Put(out, Crc32c(reinterpret_cast<const std::uint8_t*>(out.data()), out.size()), 4);
  return out;
}

}  // namespace payload
