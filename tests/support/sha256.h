// SHA-256 of a byte string, for comparing decoded output with published digests.
#pragma once

#include <string>
#include <string_view>

namespace testsupport {

// Lower-case hexadecimal digest.
std::string Sha256Hex(std::string_view data);

}  // namespace testsupport
