// certificates: the certificate table of a signed Windows program (its Authenticode signature),
// read for the bytes a signature check does not look at.
//
// The table is a row of WIN_CERTIFICATE entries (u32 dwLength, u16 wRevision, u16
// wCertificateType, the certificate), each starting on an 8-byte boundary. Windows leaves the
// table itself out of the signed digest and, in its default check, reads only the PKCS#7
// SignedData inside the first entry: bytes put behind that blob, inside the entry's length and
// the directory's size, change the file without changing its signature (the trick of hiding a
// payload in a signed installer). Zero padding to the next multiple of 8 is all a signing tool
// writes there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/preinst/bytes.h"

namespace preinst {

// What is wrong with the table at offset, size bytes long (within the file, as the caller has
// checked): an entry that is no PKCS#7 signature of revision 2.0, a DER length that does not fit
// its entry, bytes behind the signature other than zero padding to 8, more than one entry, and a
// directory size that is not the sum of its entries' aligned lengths. Empty for a table as a
// signing tool writes it.
std::vector<std::string> CertificateTableProblems(ByteView file, std::uint64_t offset,
                                                  std::uint64_t size);

}  // namespace preinst
