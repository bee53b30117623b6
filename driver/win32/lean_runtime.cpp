// Linked into the Windows pre-installer in place of two pieces of libstdc++ that would more than
// double the program's size (about 165 KB together), though neither does anything for it.
//
// On i686 Windows the linker keeps every function of a library member it takes, since each one's
// unwind information is kept whole (the default linker script's KEEP(*(.eh_frame*))): section
// garbage collection cannot drop what the program never calls. So what counts is which members
// are taken:
//   - the default std::terminate handler prints the uncaught exception's type, demangled, to
//     standard error, which a GUI program does not have; it alone brings the demangler and the
//     C run time's formatted output (about 78 KB);
//   - the helpers the library's inline code calls to throw its errors (a string grown beyond its
//     maximum size, a position beyond its end) sit in one member with the constructors of every
//     standard error class, which bring the old copy-on-write string and more (about 88 KB).
// Defined here, the program's own definitions are taken and those members never are. A helper
// that the program's code comes to need and that is not here makes the linker take the member
// all the same and fail on the definitions here twice: then add it.
//
// The errors thrown carry the standard class's name and message, so the report of an error that
// nothing caught reads exactly as with the library's own; they are not of the standard types,
// which nothing in the pre-installer catches by name (its one handler catches std::exception).
// tests/platform/std_errors_probe.cpp shows names and messages, with the library's own natively
// and under wine, and with these in a program built like the pre-installer (tests/win32).
#include <cstdarg>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <utility>

namespace lean_runtime {

// Holds its message, like the standard error classes; named for the one it stands for.
class StandardError : public std::exception {
 public:
  explicit StandardError(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// The standard names: the report shows the class name without namespaces.
class length_error : public StandardError {
  using StandardError::StandardError;
};
class logic_error : public StandardError {
  using StandardError::StandardError;
};
class out_of_range : public StandardError {
  using StandardError::StandardError;
};

// The library's messages for a position out of range: its format with %s, %zu and %%, the only
// directives its inline code passes.
std::string Format(const char* format, std::va_list arguments) {
  std::string text;
  for (const char* at = format; *at != '\0'; ++at) {
    if (at[0] == '%' && at[1] == 's') {
      text += va_arg(arguments, const char*);
      ++at;
    } else if (at[0] == '%' && at[1] == 'z' && at[2] == 'u') {
      text += std::to_string(va_arg(arguments, std::size_t));
      at += 2;
    } else if (at[0] == '%' && at[1] == '%') {
      text += '%';
      ++at;
    } else {
      text += *at;
    }
  }
  return text;
}

}  // namespace lean_runtime

namespace __gnu_cxx {

// Ends the program as the library's handler does, without its report on standard error.
void __verbose_terminate_handler() {
  std::abort();
}

}  // namespace __gnu_cxx

namespace std {

void __throw_bad_alloc() {
  throw std::bad_alloc();
}

// An array too long for the allocator (the conversions to the wide API's texts may ask).
void __throw_bad_array_new_length() {
  throw std::bad_array_new_length();
}

void __throw_length_error(const char* message) {
  throw lean_runtime::length_error(message);
}

void __throw_logic_error(const char* message) {
  throw lean_runtime::logic_error(message);
}

void __throw_out_of_range_fmt(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  std::string message = lean_runtime::Format(format, arguments);
  va_end(arguments);
  throw lean_runtime::out_of_range(std::move(message));
}

}  // namespace std
