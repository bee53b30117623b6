// Inside the platform layer: the pieces of the uncaught-error report that both backends share.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace platform::report {

// The error's class name without namespaces ("EResNotFound"): the system's own errors name
// themselves; for any other class, the last name of its run-time type as the compiler encodes a
// plain class name ("St13runtime_error": "runtime_error"), or that encoded name as it is where it
// is no plain one (a template, say).
std::string ClassName(const std::exception& error);

// Both lines of the report, joined by a newline:
//   "Exception <class> in Modul <module> bei <offset as 8 upper-case hex digits>."
//   "<message>" plus "." when the message is not empty and does not end in one.
std::string Format(const std::string& class_name, const std::string& module, std::uintptr_t offset,
                   const std::string& message);

// Provided by each backend: the running program file's name without its folder, and an address
// in it relative to the program's load address (the address itself when it lies elsewhere).
std::string ProgramFileName();
std::uintptr_t OffsetFromLoadAddress(const void* address);

}  // namespace platform::report
