// The uncaught-error report's text: class name from the run-time type, the two fixed lines.
#include "platform/report_text.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <typeinfo>

#include "platform/platform.h"

namespace platform::report {

std::string ClassName(const std::exception& error) {
  const char* mangled = typeid(error).name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = status == 0 && demangled != nullptr ? demangled : mangled;
  std::free(demangled);
  // Drop namespaces, but not inside template arguments.
  const std::size_t angle = name.find('<');
  const std::size_t colons = name.rfind("::", angle);
  if (colons != std::string::npos) name.erase(0, colons + 2);
  return name;
}

std::string Format(const std::string& class_name, const std::string& module, std::uintptr_t offset,
                   const std::string& message) {
  char address[17];
  std::snprintf(address, sizeof address, "%08llX",
                static_cast<unsigned long long>(offset & 0xFFFFFFFFU));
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
