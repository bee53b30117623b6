// printable: names read from a program file, made safe to print. A name is the file's bytes,
// whatever they are: written raw, a control sequence in it would clear the screen or rewrite the
// lines before it, so every name preinst shows goes through here.
#pragma once

#include <string>
#include <string_view>

namespace preinst {

// The bytes as UTF-8 text with everything that is not a printable character escaped: control
// bytes and DEL as \xNN, a backslash as \\, bytes that are no valid UTF-8 as \xNN, and the
// invisible characters that change how a line is drawn (C1 controls, bidirectional overrides and
// isolates, zero-width marks, line and paragraph separators) as \u{XXXX}.
std::string Printable(std::string_view bytes);

// The same for a UTF-16 name (a PE resource's): a unit without its pair is shown as \u{XXXX}.
std::string Printable(std::u16string_view units);

}  // namespace preinst
