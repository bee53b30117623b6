// The UTF-8 and UTF-16 conversions at the Windows seam: every text both ways, unpaired surrogates
// carried through, and bytes that are no text refused.
#include "platform/unicode.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using platform::unicode::ToUtf16;
using platform::unicode::ToUtf8;
using platform::unicode::Utf16Length;

struct RoundTrip {
  const char* what;
  std::u16string utf16;
  std::string utf8;
};

// Named by its label: GoogleTest would otherwise print the case's bytes, padding and all.
void PrintTo(const RoundTrip& c, std::ostream* out) {
  *out << c.what;
}

class UnicodeRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(UnicodeRoundTrip, BothWays) {
  const RoundTrip& c = GetParam();
  EXPECT_EQ(ToUtf8(c.utf16), c.utf8);
  std::u16string back;
  EXPECT_TRUE(ToUtf16(c.utf8, back));
  EXPECT_EQ(back, c.utf16);
  EXPECT_EQ(Utf16Length(c.utf8), c.utf16.size());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, UnicodeRoundTrip,
    testing::Values(RoundTrip{"empty", u"", ""},
                    RoundTrip{"ascii path", u"C:\\TEMP\\", "C:\\TEMP\\"},
                    RoundTrip{"latin", u"J\u00FCrgen", "J\xC3\xBCrgen"},
                    RoundTrip{"cyrillic", u"\u0414\u043C\u0438\u0442\u0440\u0438\u0439",
                              "\xD0\x94\xD0\xBC\xD0\xB8\xD1\x82\xD1\x80\xD0\xB8\xD0\xB9"},
                    RoundTrip{"cjk", u"\u5C71\u7530", "\xE5\xB1\xB1\xE7\x94\xB0"},
                    RoundTrip{"last of the basic plane", u"\uFFFF", "\xEF\xBF\xBF"},
                    RoundTrip{"pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
                    RoundTrip{"last character", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
                    RoundTrip{"unpaired high", std::u16string{u'a', char16_t(0xD83D), u'b'},
                              "a\xED\xA0\xBD"
                              "b"},
                    RoundTrip{"unpaired low", std::u16string{char16_t(0xDE00)}, "\xED\xB8\x80"},
                    RoundTrip{"high at the end", std::u16string{u'x', char16_t(0xDBFF)},
                              "x\xED\xAF\xBF"},
                    RoundTrip{"low before high", std::u16string{char16_t(0xDC00), char16_t(0xD800)},
                              "\xED\xB0\x80\xED\xA0\x80"}),
    [](const testing::TestParamInfo<RoundTrip>& param) {
      std::string name = param.param.what;
      for (char& c : name)
        if (c == ' ') c = '_';
      return name;
    });

TEST(Unicode, BytesThatAreNoTextBecomeQuestionMarks) {
  const struct {
    const char* what;
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"stray continuation",
       "a\x80"
       "b",
       u"a?b"},
      {"cut short at the end", "J\xC3", u"J?"},
      {"cut short before another",
       "\xE5\xB1"
       "a",
       u"??a"},
      {"overlong slash", "\xC0\xAF", u"??"},
      {"overlong three bytes", "\xE0\x80\xAF", u"???"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", u"????"},
      {"lead byte F5", "\xF5\x80\x80\x80", u"????"},
      {"a code page's byte", "J\xFCrgen", u"J?rgen"},
  };
  for (const auto& c : cases) {
    std::u16string out;
    EXPECT_FALSE(ToUtf16(c.utf8, out)) << c.what;
    EXPECT_EQ(out, c.utf16) << c.what;
  }
}

}  // namespace
