// The uncaught-error report's text: class names, the address and the added full stop.
#include "platform/report_text.h"

#include <gtest/gtest.h>

#include <exception>
#include <new>
#include <stdexcept>
#include <typeinfo>

#include "decompress/compress.h"
#include "decompress/lzh.h"
#include "encode/encode.h"
#include "platform/platform.h"

namespace {

TEST(ReportText, TwoLinesWithEightHexDigitsAndTheFullStopRule) {
  struct Case {
    std::string message;
    std::string second_line;
  } cases[] = {
      {"Ressource Test5 wurde nicht gefunden", "Ressource Test5 wurde nicht gefunden."},
      {"Stream-Schreibfehler.", "Stream-Schreibfehler."},
      {"", ""},
      {"a. b", "a. b."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::report::Format("EResNotFound", "Setup_Brimvale", 0x1A2B, c.message),
              "Exception EResNotFound in Modul Setup_Brimvale bei 00001A2B.\n" + c.second_line);
  EXPECT_EQ(platform::report::Format("E", "m", 0xDEADBEEF, "x"),
            "Exception E in Modul m bei DEADBEEF.\nx.");
}

// Every error class of the system, each under its own name, as the report has always shown it.
TEST(ReportText, EveryErrorClassOfTheSystemNamesItself) {
  struct Case {
    std::exception_ptr error;
    const char* name;
  } cases[] = {
      {std::make_exception_ptr(platform::Exception("x")), "Exception"},
      {std::make_exception_ptr(platform::EResNotFound("x")), "EResNotFound"},
      {std::make_exception_ptr(platform::EFCreateError("x")), "EFCreateError"},
      {std::make_exception_ptr(platform::EWriteError("x")), "EWriteError"},
      {std::make_exception_ptr(platform::EUnsafeFolder("x")), "EUnsafeFolder"},
      {std::make_exception_ptr(platform::ETempPathError("x")), "ETempPathError"},
      {std::make_exception_ptr(lzh::ElzhException("x")), "ElzhException"},
      {std::make_exception_ptr(compress::ELzrw1Exception("x")), "ELzrw1Exception"},
      {std::make_exception_ptr(encode::EEncodeException("x")), "EEncodeException"},
  };
  for (const Case& c : cases) {
    try {
      std::rethrow_exception(c.error);
    } catch (const std::exception& error) {
      // Caught as the base, as the report gets it.
      EXPECT_EQ(platform::report::ClassName(error), c.name);
    }
  }
}

struct LocalError : std::exception {};
template <int N>
struct TemplateError : std::exception {};

// Errors of other classes: the last name of the type, or the compiler's name of it as it is.
TEST(ReportText, OtherErrorsByTheirTypesLastName) {
  EXPECT_EQ(platform::report::ClassName(std::runtime_error("x")), "runtime_error");
  EXPECT_EQ(platform::report::ClassName(std::bad_alloc()), "bad_alloc");
  EXPECT_EQ(platform::report::ClassName(std::out_of_range("x")), "out_of_range");
  EXPECT_EQ(platform::report::ClassName(LocalError()), "LocalError");
  EXPECT_EQ(platform::report::ClassName(TemplateError<3>()), typeid(TemplateError<3>).name());
}

}  // namespace
