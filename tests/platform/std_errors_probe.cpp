// Prints the class name (as the uncaught-error report shows it) and the message of the errors
// that the C++ library's inline code raises, one per line, for comparison with
// std_errors_expected.txt: natively with the library's own, and on Windows as the pre-installer
// is built, with driver/win32/lean_runtime.cpp in their place. No iostreams or printf: they would
// bring the library's other error classes along.
#include <cstddef>
#include <cstdio>
#include <exception>
#include <limits>
#include <memory>
#include <string>

#include "platform/report_text.h"

namespace {

// Values the compiler cannot see through, so that nothing is decided or warned about at compile
// time.
volatile std::size_t position = 5;
const char* volatile null_text = nullptr;

template <typename Raise>
void Show(Raise raise) {
  try {
    raise();
    std::fputs("nothing raised\n", stdout);
  } catch (const std::exception& error) {
    const std::string line = platform::report::ClassName(error) + ": " + error.what() + "\n";
    std::fputs(line.c_str(), stdout);
  }
}

}  // namespace

int main() {
  Show([] { (void)std::string("abc").substr(position); });
  Show([] { (void)std::string(null_text); });
  Show([] {
    std::string text;
    text.reserve(text.max_size() + position);
  });
  Show([] {
    // More than the largest object, though no more than the address space.
    const std::size_t too_many =
        static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max()) + position;
    std::allocator<char> allocator;
    allocator.deallocate(allocator.allocate(too_many), too_many);
  });
  Show([] {
    // More elements of two bytes than the address space can count.
    const std::size_t too_many = std::numeric_limits<std::size_t>::max() / 2 + position;
    std::allocator<char16_t> allocator;
    allocator.deallocate(allocator.allocate(too_many), too_many);
  });
  return 0;
}
