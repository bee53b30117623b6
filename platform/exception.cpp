// The base error class, shared by both backends.
#include "platform/platform.h"

#include <utility>

namespace platform {

// Not inlined, so that the return address is the code that raised the error; the report of an
// error that nothing caught shows it relative to the program's load address.
[[gnu::noinline]] Exception::Exception(std::string message)
    : message_(std::move(message)), raise_address_(__builtin_return_address(0)) {}

}  // namespace platform
