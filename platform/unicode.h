// Texts and paths are UTF-8 inside the system; Windows takes and gives them as UTF-16. These are
// the two conversions at that seam, free of any OS header so that both backends and the tests
// share them.
//
// Windows allows a file name to hold a UTF-16 unit that belongs to no pair (an unpaired
// surrogate). Such a unit is carried as the three bytes that UTF-8 would give it if it were a
// character (the generalised form known as WTF-8), so that every path the system hands out comes
// back to it unchanged: a folder is never taken for a neighbour whose name merely looks alike.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::unicode {

// UTF-16 to UTF-8 (WTF-8 for unpaired surrogates). Never fails.
std::string ToUtf8(std::u16string_view utf16);

// UTF-8 (WTF-8 accepted) to UTF-16. Answers false for bytes that are no such text (a stray
// continuation byte, a sequence cut short, an overlong form, a value past U+10FFFF); out then
// holds the text with each such byte replaced by '?', which no Windows file name may contain, so
// that a path that is not valid text can never name an existing file.
bool ToUtf16(std::string_view utf8, std::u16string& out);

// The number of UTF-16 units of the text: what Windows counts against a path's limit.
std::size_t Utf16Length(std::string_view utf8);

}  // namespace platform::unicode
